/*
 * Opens, reads, writes and closes files through Win32 calls and turns the failures of those calls
 * into CFileException. Open translates its flags with three helpers, each looking at its own bits,
 * before it calls CreateFileW. A failed call's last error goes through FromLastError and
 * OsErrorToException to a cause, which picks the text in kCauseTexts. The exception keeps the raw
 * error code beside the cause, since many codes share one cause.
 */
#include "File.h"

#include "WideText.h"

#include <utility>


namespace {

// One text per cause, indexed by the cause; %1 is the file name.
const wchar_t* const kCauseTexts[] = {
    L"No error occurred while accessing %1.",                                  // none
    L"An unexpected error occurred while accessing %1.",                       // genericException
    L"%1 was not found.",                                                      // fileNotFound
    L"%1 contains an invalid path.",                                           // badPath
    L"%1 could not be opened because there are too many open files.",         // tooManyOpenFiles
    L"Access to %1 was denied.",                                               // accessDenied
    L"An invalid file handle was associated with %1.",                         // invalidFile
    L"%1 could not be removed because it is the current directory.",          // removeCurrentDir
    L"%1 could not be created because the directory is full.",                 // directoryFull
    L"Seek failed on %1.",                                                     // badSeek
    L"A hardware I/O error was reported while accessing %1.",                  // hardIO
    L"A sharing violation occurred while accessing %1.",                       // sharingViolation
    L"A locking violation occurred while accessing %1.",                       // lockViolation
    L"Disk full while accessing %1.",                                          // diskFull
    L"An attempt was made to access %1 past its end.",                         // endOfFile
};
// A cause added at the end of the enum without a text stops the build here; the order must still
// be matched by hand.
static_assert(sizeof(kCauseTexts) / sizeof(kCauseTexts[0]) == CFileException::endOfFile + 1,
              "one text per cause");

DWORD ShareModeFor(UINT openFlags) {
    // The share flags are values of one field, not separate bits: shareDenyRead, 0x30, contains
    // both 0x10 and 0x20, so the field is compared whole.
    switch (openFlags & 0x70) {
    case CFile::shareDenyWrite:
        return FILE_SHARE_READ;
    case CFile::shareDenyRead:
        return FILE_SHARE_WRITE;
    case CFile::shareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Reached by shareExclusive and by no share flag at all; both refuse any further opening of
    // the file.
    default:
        return 0;
    }
}

DWORD AccessFor(UINT openFlags) {
    switch (openFlags & 0x3) {
    case CFile::modeWrite:
        return GENERIC_WRITE;
    case CFile::modeReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return GENERIC_READ;
    }
}

DWORD DispositionFor(UINT openFlags) {
    // modeNoTruncate matters only together with modeCreate: 0x2000 alone opens an existing file,
    // while 0x3000 opens or creates one without emptying it.
    if (!(openFlags & CFile::modeCreate))
        return OPEN_EXISTING;
    return (openFlags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

}  // namespace

CFileException::CFileException(int cause, LONG osError, std::wstring fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {
    // Built here because what() is noexcept and returns a pointer, so the text must already exist
    // and live as long as the exception.
    m_what = Utf8FromWide(GetErrorMessage());
}

CFileException CFileException::FromLastError(std::wstring fileName) {
    const auto osError = static_cast<LONG>(::GetLastError());
    return CFileException(OsErrorToException(osError), osError, std::move(fileName));
}

int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
        return badSeek;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_SHARING_BUFFER_EXCEEDED:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

std::wstring CFileException::GetErrorMessage() const {
    // m_cause is public and the constructor takes any int, so a value such as 99 is mapped to
    // genericException before it indexes the table.
    const int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    std::wstring text = kCauseTexts[cause];
    // Only the first %1 is replaced, so a file name that itself contains %1 is left as it is.
    const std::wstring::size_type at = text.find(L"%1");
    if (at != std::wstring::npos)
        text.replace(at, 2, m_strFileName);
    return text;
}

std::wstring CFileException::GetSystemMessage() const {
    struct LocalMemoryTraits {
        using Handle = HLOCAL;
        static Handle Invalid() { return nullptr; }
        static void Close(Handle memory) { ::LocalFree(memory); }
    };
    wchar_t* buffer = nullptr;
    // Code 0 skips the call. The system allocates the text and stores its address in buffer, which
    // is why a pointer to the pointer is passed; inserts are ignored because no arguments are
    // supplied for them.
    const DWORD length = m_lOsError == 0 ? 0 : ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(m_lOsError), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Takes the memory before the string is built, so it is freed even if that allocation throws.
    const OwnedHandle<LocalMemoryTraits> owner(buffer);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    // System texts commonly end in a full stop and a line break; all of these go, so the caller
    // can place the text inside a sentence.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

const char* CFileException::what() const noexcept { return m_what.c_str(); }

CFile::CFile(LPCWSTR path, UINT openFlags) { Open(path, openFlags); }

CFile::CFile(OwnedFileHandle handle, std::wstring reportName)
    : m_handle(std::move(handle)), m_fileName(std::move(reportName)) {}

void CFile::Open(LPCWSTR path, UINT openFlags) {
    // Released first, so reopening the same path is not blocked by this object's own sharing mode.
    // If the open then fails, the object stays closed and already bears the new name.
    m_handle.Reset();
    m_fileName = path ? path : L"";
    OwnedFileHandle handle(::CreateFileW(m_fileName.c_str(), AccessFor(openFlags), ShareModeFor(openFlags),
                                         nullptr, DispositionFor(openFlags), FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        throw CFileException::FromLastError(m_fileName);
    m_handle = std::move(handle);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!m_handle)
        throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_fileName);
    DWORD read = 0;
    if (!::ReadFile(m_handle.Get(), buffer, count, &read, nullptr))
        throw CFileException::FromLastError(m_fileName);
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (!m_handle)
        throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_fileName);
    DWORD written = 0;
    if (!::WriteFile(m_handle.Get(), buffer, count, &written, nullptr))
        throw CFileException::FromLastError(m_fileName);
    // A successful WriteFile leaves no error to read, so the disk-full code is supplied by hand.
    if (written < count)
        throw CFileException(CFileException::diskFull, ERROR_DISK_FULL, m_fileName);
}

void CFile::Close() {
    if (!m_handle)
        return;
    // Detached first, so the object counts as closed even when CloseHandle fails, and the
    // destructor does not close the handle again.
    if (!::CloseHandle(m_handle.Detach()))
        throw CFileException::FromLastError(m_fileName);
}
