#include "ReplacingFile.h"

#include <cwchar>
#include <utility>

#include "ScopedSrwLock.h"

namespace {

std::wstring FullPathOf(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        throw CFileException::FromLastError(path);
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (size == 0 || size >= full.size())
        throw CFileException::FromLastError(path);
    full.resize(size);
    // Too long for MAX_PATH (with room for the temporary name beside it,
    // "~zlv" + 8 digits + ".tmp"): the \\?\ form, which the wide calls
    // take at any length.
    constexpr std::size_t kRoomForTemporaryName = 16;
    if (full.size() + kRoomForTemporaryName < MAX_PATH || full.rfind(LR"(\\?\)", 0) == 0 || full.rfind(LR"(\\.\)", 0) == 0)
        return full;
    return full.rfind(LR"(\\)", 0) == 0 ? LR"(\\?\UNC\)" + full.substr(2) : LR"(\\?\)" + full;
}

// Whether the system removes the file once its last handle is closed,
// which it does when the process dies too.
bool SetDeleteOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove)};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A kill leaves a temporary file only while it is unmarked: between its
// creation and its mark, and between unmarking it and its move. Those steps
// are taken by one thread of the process at a time, so a kill leaves at
// most one file.
SRWLOCK g_unmarked = SRWLOCK_INIT;

// Opening the existing target for writing, and closing it again, tells
// whether a direct write would have been refused (read-only, locked by
// another program, a folder, a missing folder) without touching its bytes.
// The read-only attribute is checked by itself as well: where the system
// lets a privileged user write such a file (root under Wine) it would also
// let the move replace it.
void ProbeTarget(const std::wstring& fullPath, const std::wstring& reportName) {
    const DWORD attributes = ::GetFileAttributesW(fullPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, reportName);
    OwnedFileHandle probe(::CreateFileW(fullPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe)
        return;
    const auto osError = static_cast<LONG>(::GetLastError());
    if (osError != ERROR_FILE_NOT_FOUND)
        throw CFileException(CFileException::OsErrorToException(osError), osError, reportName);
}

// A new, uniquely named file in the target's folder, so the final move stays
// on one volume and is a rename. It is shared for deleting only, so that the
// move can take it while it is open, and is marked to be removed on close,
// so that no end of the process, a kill included, leaves it behind (where a
// file system cannot mark it, the destructor still removes it).
OwnedFileHandle CreateTemporaryFile(const std::wstring& folder, const std::wstring& reportName,
                                    std::wstring& tempPath) {
    static unsigned counter = 0;
    const DWORD process = ::GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const CExclusiveSrwLock unmarked(g_unmarked);
        wchar_t name[40];
        std::swprintf(name, sizeof name / sizeof name[0], L"~zlv%04lX%04X.tmp",
                      static_cast<unsigned long>(process & 0xFFFF), ++counter & 0xFFFF);
        std::wstring candidate = folder + name;
        OwnedFileHandle handle(::CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle) {
            SetDeleteOnClose(handle.Get(), true);
            tempPath = std::move(candidate);
            return handle;
        }
        const DWORD osError = ::GetLastError();
        if (osError != ERROR_FILE_EXISTS && osError != ERROR_ALREADY_EXISTS)
            throw CFileException(CFileException::OsErrorToException(static_cast<LONG>(osError)),
                                 static_cast<LONG>(osError), reportName);
    }
    throw CFileException(CFileException::directoryFull, ERROR_CANNOT_MAKE, reportName);
}

}  // namespace

CReplacingFile::CReplacingFile(std::wstring targetPath) : m_target(std::move(targetPath)) {
    if (m_target.empty())
        throw CFileException(CFileException::badPath, ERROR_INVALID_NAME, m_target);
    const std::wstring full = FullPathOf(m_target);
    const std::wstring::size_type slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == full.size())
        throw CFileException(CFileException::badPath, ERROR_INVALID_NAME, m_target);

    ProbeTarget(full, m_target);
    OwnedFileHandle handle = CreateTemporaryFile(full.substr(0, slash + 1), m_target, m_temp);
    m_file = CFile(std::move(handle), m_target);
    m_fullTarget = full;
}

CReplacingFile::~CReplacingFile() {
    m_file.Abort();
    if (!m_temp.empty())
        ::DeleteFileW(m_temp.c_str());
}

void CReplacingFile::Write(const void* buffer, UINT count) {
    if (m_temp.empty())
        throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_target);
    m_file.Write(buffer, count);
}

void CReplacingFile::Close() {
    if (m_temp.empty())
        return;
    // The data on disk before the name: a write-through move flushes only
    // the move itself. The mark to remove the file goes just before it.
    const HANDLE handle = m_file.GetHandle();
    if (!::FlushFileBuffers(handle))
        throw CFileException::FromLastError(m_target);
    const CExclusiveSrwLock unmarked(g_unmarked);
    SetDeleteOnClose(handle, false);
    if (!::MoveFileExW(m_temp.c_str(), m_fullTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw CFileException::FromLastError(m_target);
    m_temp.clear();
    m_file.Close();
}
