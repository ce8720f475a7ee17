#pragma once
// Files and folders for the framework tests, and the few Unix-side steps
// (making a file immutable, a tiny full file system) Wine lets a test take.

#include <windows.h>

#include <string>
#include <vector>

std::string ReadFileBytes(const std::wstring& path);  // empty if unreadable
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);
// The folder the test program lives in, with a trailing backslash.
std::wstring ProgramFolder();

// A new empty folder under the temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }  // ends with a backslash
    std::wstring File(const wchar_t* name) const { return m_path + name; }

private:
    std::wstring m_path;
};

// True when running under Wine, where Unix commands can be started.
bool RunningUnderWine();
// The Unix path of a Windows path; empty when not under Wine.
std::string UnixPathOf(const std::wstring& path);
// The Windows path of a Unix path; empty when not under Wine.
std::wstring DosPathOf(const std::string& unixPath);
// Runs `/bin/sh -c script` and waits until it has finished; true when the
// script exited 0. Wine gives no usable exit status for a Unix process, so
// the script reports through a marker file.
bool RunUnixShell(const std::string& script);
// Single-quoted for sh.
std::string ShellQuote(const std::string& text);
