#include "file_system_windows.h"

#include <limits>
#include <mutex>

#include "OwnedHandle.h"
#include "ReplacingFile.h"
#include "picture_decoder.h"
#include "WideText.h"

namespace zelvane {

namespace {

struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle memory) { ::LocalFree(memory); }
};

ConversionError WriteFailure(const std::string& path, const std::string& cause) {
    return ConversionError("cannot write " + path + " (" + cause + ")");
}

// What GetFullPathNameW makes of path: "." and ".." resolved, trailing dots
// and spaces dropped, as every other call resolves it. Empty on failure.
std::wstring FullPathName(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (size == 0 || size >= full.size())
        return {};
    full.resize(size);
    return full;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A file name as NTFS and FAT compare them: without regard to case.
std::string CaseFolded(const std::wstring& name) {
    std::wstring upper = name;
    if (!upper.empty())
        ::CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    return Utf8FromWide(upper);
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(const std::wstring& path) {
    const OwnedFileHandle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !::GetFileInformationByHandle(handle.Get(), &information))
        return std::nullopt;
    return information;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return FileId{information.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// The console's Ctrl+C, Ctrl+Break and close events arrive on a thread of
// their own while the batch writes. The temporary file is open without
// sharing, so only its writer can remove it: the handler raises a flag and
// takes the writing lock, which the writer gives up only once its temporary
// file is gone, removed because of the flag or already in the target's place.
// The handler keeps the lock, so no new one is begun, and lets the default
// handler end the process.
struct WritingGate {
    WritingGate() { ::InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    volatile LONG interrupted = 0;
};

WritingGate& Gate() {
    static WritingGate gate;
    return gate;
}

class GateHeld {
public:
    GateHeld() { ::EnterCriticalSection(&Gate().lock); }
    ~GateHeld() { ::LeaveCriticalSection(&Gate().lock); }
    GateHeld(const GateHeld&) = delete;
    GateHeld& operator=(const GateHeld&) = delete;
};

bool Interrupted() { return ::InterlockedCompareExchange(&Gate().interrupted, 0, 0) != 0; }

BOOL WINAPI StopWritingOnInterrupt(DWORD) {
    ::InterlockedExchange(&Gate().interrupted, 1);
    ::EnterCriticalSection(&Gate().lock);
    return FALSE;
}

}  // namespace

WindowsFileSystem::WindowsFileSystem() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        Gate();
        ::SetConsoleCtrlHandler(StopWritingOnInterrupt, TRUE);
    });
}

std::wstring WindowsPath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // The temporary file beside an output is "~zlv" + 8 digits + ".tmp".
    constexpr std::size_t kRoomForTemporaryName = 16;
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\"))
        return wide;
    const std::wstring full = FullPathName(wide);
    if (full.empty() || full.size() + kRoomForTemporaryName < MAX_PATH || StartsWith(full, L"\\\\.\\"))
        return wide;
    return StartsWith(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

std::string SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const OwnedHandle<LocalMemoryTraits> owner(buffer);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(error) : Utf8FromWide(text);
}

std::string OpenFailureText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return "no such file";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_DIRECTORY:
        return "is a folder, not a picture";
    default:
        return SystemErrorText(error);
    }
}

std::vector<std::uint8_t> WindowsFileSystem::ReadFile(const std::string& path, std::size_t maxBytes) {
    const std::wstring wide = WindowsPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ConversionError(OpenFailureText(ERROR_DIRECTORY));
    OwnedFileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        throw ConversionError(OpenFailureText(::GetLastError()));
    // A pipe, the console or another device would block or never end.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        throw ConversionError("not a regular file");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr))
            throw ConversionError("cannot read (" + SystemErrorText(::GetLastError()) + ")");
        if (read == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + read);
        if (bytes.size() > maxBytes) {
            bytes.resize(maxBytes + 1);
            return bytes;
        }
    }
}

void WindowsFileSystem::WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (IsDirectory(path))
        throw WriteFailure(path, "is a folder");
    if (bytes.size() > std::numeric_limits<UINT>::max())
        throw WriteFailure(path, "too large");
    const GateHeld gate;
    if (Interrupted())
        throw WriteFailure(path, "interrupted");
    try {
        CReplacingFile file(WindowsPath(path));
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        // An interrupt while writing: the temporary file goes with `file`.
        if (Interrupted())
            throw WriteFailure(path, "interrupted");
        file.Close();
    } catch (const CFileException& e) {
        // The system's words for its error; the framework's sentence where
        // the failure has no system code (a short write: disk full).
        throw WriteFailure(path, e.m_lOsError != 0 ? SystemErrorText(static_cast<DWORD>(e.m_lOsError))
                                                   : Utf8FromWide(e.GetErrorMessage()));
    }
}

std::optional<PathIdentity> WindowsFileSystem::IdentityOf(const std::string& path) {
    const std::wstring full = FullPathName(WindowsPath(path));
    const auto slash = full.find_last_of(L'\\');
    if (full.empty() || slash == std::wstring::npos || slash + 1 == full.size())
        return std::nullopt;
    std::wstring folder = full.substr(0, slash);
    if (!folder.empty() && folder.back() == L':')
        folder += L'\\';  // "C:" alone is the drive's current folder, not its root
    const auto folderInformation = InformationOf(folder);
    if (!folderInformation || !(folderInformation->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    PathIdentity identity{IdOf(*folderInformation), CaseFolded(full.substr(slash + 1)), std::nullopt};
    if (const auto fileInformation = InformationOf(full))
        identity.file = IdOf(*fileInformation);
    return identity;
}

bool WindowsFileSystem::Exists(const std::string& path) {
    return ::GetFileAttributesW(WindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsFileSystem::IsDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WindowsPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace zelvane
