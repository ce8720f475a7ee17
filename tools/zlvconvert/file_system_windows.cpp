#include "file_system_windows.h"

#include <limits>

#include "OwnedHandle.h"
#include "ReplacingFile.h"
#include "picture_decoder.h"
#include "wide_text_windows.h"

namespace zelvane {

namespace {

struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle memory) { ::LocalFree(memory); }
};

// An existing file or folder opened for its identity only.
OwnedFileHandle OpenForIdentity(const std::string& path) {
    return OwnedFileHandle(::CreateFileW(WindowsPath(path).c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

ConversionError WriteFailure(const std::string& path, const std::string& cause) {
    return ConversionError("cannot write " + path + " (" + cause + ")");
}

}  // namespace

std::wstring WindowsPath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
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
    try {
        CReplacingFile file(WindowsPath(path));
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.Close();
    } catch (const CFileException& e) {
        // The system's words for its error; the framework's sentence where
        // the failure has no system code (a short write: disk full).
        throw WriteFailure(path, e.m_lOsError != 0 ? SystemErrorText(static_cast<DWORD>(e.m_lOsError))
                                                   : Utf8FromWide(e.GetErrorMessage()));
    }
}

bool WindowsFileSystem::SameFile(const std::string& a, const std::string& b) {
    const OwnedFileHandle first = OpenForIdentity(a);
    if (!first)
        return false;
    const OwnedFileHandle second = OpenForIdentity(b);
    if (!second)
        return false;
    BY_HANDLE_FILE_INFORMATION one{}, two{};
    if (!::GetFileInformationByHandle(first.Get(), &one) || !::GetFileInformationByHandle(second.Get(), &two))
        return false;
    return one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
           one.nFileIndexLow == two.nFileIndexLow;
}

bool WindowsFileSystem::IsDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WindowsPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace zelvane
