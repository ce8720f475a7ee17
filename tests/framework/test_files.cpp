/*
 * Gives the tests file access by plain Win32 calls, temporary folders that clean up after
 * themselves, and a way to run shell scripts under Wine. Folder paths carry a trailing backslash
 * throughout, because names and search patterns are simply appended to them. RunUnixShell builds
 * on the rest: it makes a TempFolder for its marker files, turns their paths into Unix ones and
 * polls for them with FileExists.
 */
#include "test_files.h"

#include <cstdio>
#include <string>

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);
using DosNameFn = WCHAR*(CDECL*)(LPCSTR);

// Wine's kernel32 exports extra functions that Windows does not have, so a null result means the
// program is not under Wine.
FARPROC WineExport(const char* name) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

// `folder` must end with a backslash: without it the pattern would match neighbours whose names
// start the same way. The contents go first, since RemoveDirectoryW removes only an empty folder.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder again or climb into
            // its parent.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + name;
            // Folders are emptied by recursion. Files get normal attributes first, because
            // DeleteFileW refuses a read-only file.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. Only the `read`
    // bytes are appended, as the last block is usually shorter than the buffer.
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

// True for folders as well as files.
bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Lists subfolders too, in whatever order the system returns them.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH * 4];
    // The size is given in characters, not bytes.
    const DWORD length = ::GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::wstring folder(path, length);
    // Adding 1 keeps the backslash: C:\t\fw.exe gives C:\t\.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    // Shared by all folders of this process; together with the process id it keeps the names
    // apart.
    static unsigned counter = 0;
    for (;;) {
        wchar_t name[64];
        std::swprintf(name, 64, L"zelvane-fw-%lu-%u\\", ::GetCurrentProcessId(), ++counter);
        m_path = std::wstring(base) + name;
        // Creation fails if the name is already there, so a leftover folder is passed over and the
        // next number tried.
        if (::CreateDirectoryW(m_path.c_str(), nullptr))
            break;
    }
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

bool RunningUnderWine() { return WineExport("wine_get_unix_file_name") != nullptr; }

std::string UnixPathOf(const std::wstring& path) {
    auto toUnix = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(WineExport("wine_get_unix_file_name")));
    if (!toUnix)
        return {};
    char* name = toUnix(path.c_str());
    if (!name)
        return {};
    // Copied first, because Wine's buffer comes from the process heap and is freed on the next
    // line.
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::wstring DosPathOf(const std::string& unixPath) {
    auto toDos = reinterpret_cast<DosNameFn>(reinterpret_cast<void*>(WineExport("wine_get_dos_file_name")));
    if (!toDos)
        return {};
    WCHAR* name = toDos(unixPath.c_str());
    if (!name)
        return {};
    std::wstring result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Inside single quotes sh treats everything literally except the quote itself, so that one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool RunUnixShell(const std::string& script) {
    if (!RunningUnderWine())
        return false;
    // A new folder for each call, so markers from an earlier script cannot be mistaken for this
    // one's.
    TempFolder markers;
    // The script touches "ok" before "done", so once "done" is seen the presence of "ok" is
    // settled.
    const std::string done = UnixPathOf(markers.File(L"done"));
    const std::string ok = UnixPathOf(markers.File(L"ok"));
    if (done.empty() || ok.empty())
        return false;
    // Windows command-line quoting: the whole script is one double-quoted
    // argument (the scripts here hold no backslashes).
    std::string body = "(" + script + ") >/dev/null 2>&1 && touch " + ShellQuote(ok) + "; touch " + ShellQuote(done);
    std::string escaped;
    for (char c : body) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
    }
    std::string commandLine = "/bin/sh -c \"" + escaped + "\"";
    // Each byte becomes one wide character, which is right for ASCII scripts.
    std::wstring wide(commandLine.begin(), commandLine.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Looks every 50 ms, at most 200 times, so the wait ends after about 10 seconds. Without an
    // "ok" marker by then the result is false.
    for (int waited = 0; waited < 200 && !FileExists(markers.File(L"done")); ++waited)
        ::Sleep(50);
    return FileExists(markers.File(L"ok"));
}
