#pragma once
// Runs an export of e2e_probe.dll inside the program under test and returns
// what it reported.

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct ProbeReport {
    std::vector<std::string> lines;
    std::string Value(const std::string& key) const;  // first "key=value", "" when absent
    std::vector<std::string> Values(const std::string& key) const;
};

// Loads the probe into `process` (once per process; LoadLibraryW counts) and
// runs `exportName` with the report path and `window`. Throws ScenarioFailure
// on any failure or after timeoutMs.
ProbeReport RunProbe(HANDLE process, const std::wstring& probeDll, const char* exportName, HWND window,
                     const std::wstring& reportPath, DWORD timeoutMs = 10000);

// Reads a report a probe (or a hook it left behind) wrote; empty when absent.
ProbeReport ReadProbeReport(const std::wstring& reportPath);

}  // namespace e2e
