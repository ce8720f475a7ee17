#pragma once
// Files that throw: every failed operating-system call becomes a
// CFileException carrying its cause, the system error and the file's name.

#include <windows.h>

#include <exception>
#include <string>

#include "OwnedHandle.h"

class CFileException : public std::exception {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause, LONG osError, std::wstring fileName);

    // The exception for the calling thread's last error: reads GetLastError()
    // first, so call it straight after the failed call.
    static CFileException FromLastError(std::wstring fileName);

    // The cause an operating-system error code stands for; genericException
    // for codes with no closer cause.
    static int OsErrorToException(LONG osError);

    // The user-facing text for the cause, with the file name in place of %1.
    std::wstring GetErrorMessage() const;
    // The system's own words for m_lOsError, without the final full stop;
    // empty when there is no code or the system has no text for it.
    std::wstring GetSystemMessage() const;

    // Shows GetErrorMessage() in an error box (stop icon, OK, the application's
    // name as caption).
    void ReportError() const;

    // The message in UTF-8.
    const char* what() const noexcept override;

    int m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;

private:
    std::string m_what;
};

// A file opened by path. Open and the constructor create or open it; Read,
// Write and Close throw CFileException naming the file. The destructor
// closes an open file quietly (errors are lost there: Close explicitly to see
// them).
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,       // create, truncating an existing file
        modeNoTruncate = 0x2000,   // with modeCreate: open an existing file as it is
        typeBinary = 0x8000,       // accepted for familiarity; files are always binary
    };

    CFile() = default;
    CFile(LPCWSTR path, UINT openFlags);  // throws CFileException
    // Adopts a handle opened elsewhere; errors name reportName.
    CFile(OwnedFileHandle handle, std::wstring reportName);
    virtual ~CFile() = default;

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&&) = default;
    CFile& operator=(CFile&&) = default;

    // Throws CFileException; a file already open here is closed quietly first.
    // Sharing defaults to exclusive when no share flag is given.
    void Open(LPCWSTR path, UINT openFlags);

    // Reads up to count bytes and returns how many arrived (0 at the end).
    UINT Read(void* buffer, UINT count);
    // Writes all count bytes; a write that stores fewer is a diskFull error.
    void Write(const void* buffer, UINT count);
    // Closes the handle; throws if the system reports a failure. Closing a
    // closed file does nothing.
    void Close();
    // Closes without reporting anything.
    void Abort() { m_handle.Reset(); }

    bool IsOpen() const { return static_cast<bool>(m_handle); }
    HANDLE GetHandle() const { return m_handle.Get(); }
    const std::wstring& GetFilePath() const { return m_fileName; }

private:
    OwnedFileHandle m_handle;
    std::wstring m_fileName;
};
