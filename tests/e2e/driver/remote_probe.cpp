/*
 * Runs an export inside another process by writing its argument into that process's memory and
 * starting a thread there, then parses the report file the export leaves behind. RunProbe has the
 * target load the DLL first, because the remote start address is computed from the base that load
 * returns. Both steps go through one helper that waits for the thread and hands back its exit
 * code.
 */
#include "remote_probe.h"

#include "fixtures.h"
#include "program_session.h"

namespace e2e {

namespace {

// Memory in the other process, freed when this goes.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, const void* data, SIZE_T size) : m_process(process) {
        m_address = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        Expect(m_address != nullptr, "VirtualAllocEx failed (error " + std::to_string(GetLastError()) + ")");
        Expect(WriteProcessMemory(process, m_address, data, size, nullptr) != 0, "WriteProcessMemory failed");
    }
    ~RemoteBuffer() { VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE); }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    void* Address() const { return m_address; }

private:
    HANDLE m_process;
    void* m_address = nullptr;
};

DWORD RunRemoteThread(HANDLE process, LPTHREAD_START_ROUTINE start, void* argument, DWORD timeoutMs, const char* what) {
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, start, argument, 0, nullptr);
    Expect(thread != nullptr, std::string("CreateRemoteThread for ") + what + " failed (error " +
                                  std::to_string(GetLastError()) + ")");
    const DWORD waited = WaitForSingleObject(thread, timeoutMs);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // Closed before the wait is judged, so the throw on a timeout does not leak the handle. After
    // a timeout the code read above is STILL_ACTIVE, and the check below keeps it from the caller.
    CloseHandle(thread);
    Expect(waited == WAIT_OBJECT_0, std::string(what) + " did not finish inside the program");
    return code;
}

}  // namespace

std::string ProbeReport::Value(const std::string& key) const {
    // The "=" belongs to the comparison, so key "icon" does not match a line "iconic=1".
    for (const std::string& line : lines)
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return {};
}

std::vector<std::string> ProbeReport::Values(const std::string& key) const {
    std::vector<std::string> values;
    for (const std::string& line : lines)
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            values.push_back(line.substr(key.size() + 1));
    return values;
}

ProbeReport RunProbe(HANDLE process, const std::wstring& probeDll, const char* exportName, HWND window,
                     const std::wstring& reportPath, DWORD timeoutMs) {
    // kernel32 sits at the same address in every process of the prefix.
    auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    RemoteBuffer dllName(process, probeDll.c_str(), (probeDll.size() + 1) * sizeof(wchar_t));
    // LoadLibraryW's result comes back as the thread's exit code, a DWORD, which holds a whole
    // module base only where addresses are 32 bits wide.
    const DWORD remoteBase = RunRemoteThread(process, loadLibrary, dllName.Address(), timeoutMs, "LoadLibraryW");
    Expect(remoteBase != 0, "the program could not load " + Utf8(probeDll));

    // The export's offset from the module base is the same in both processes.
    HMODULE local = LoadLibraryExW(probeDll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    Expect(local != nullptr, "cannot load the probe locally");
    FARPROC localProc = GetProcAddress(local, exportName);
    Expect(localProc != nullptr, std::string("the probe has no export ") + exportName);
    // With a local base of 0x10000000 and the export at 0x10001230 the offset is 0x1230; a remote
    // base of 0x20000000 then gives 0x20001230.
    const ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(localProc) - reinterpret_cast<ULONG_PTR>(local);
    FreeLibrary(local);

    // The probe appends to its report, so lines from an earlier run would stay in front and Value
    // would return those.
    DeleteFileW(reportPath.c_str());
    const std::wstring request =
        reportPath + L"\n" + std::to_wstring(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    RemoteBuffer argument(process, request.c_str(), (request.size() + 1) * sizeof(wchar_t));
    auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<ULONG_PTR>(remoteBase) + offset);
    const DWORD result = RunRemoteThread(process, start, argument.Address(), timeoutMs, exportName);
    Expect(result == 1, std::string(exportName) + " reported failure inside the program");

    return ReadProbeReport(reportPath);
}

ProbeReport ReadProbeReport(const std::wstring& reportPath) {
    ProbeReport report;
    Bytes bytes;
    ReadFileBytes(reportPath, bytes);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        report.lines.push_back(text.substr(begin, end - begin));
        // For "a=1\nb=2\n" begin goes 0, 4, 8 and stops at the size, so the final newline adds no
        // empty line.
        begin = end + 1;
    }
    return report;
}

}  // namespace e2e
