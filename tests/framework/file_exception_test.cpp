/*
 * Follows a file failure from the Windows error code through the exception's cause to the text a
 * user reads, and then checks that real file operations raise such exceptions. The first tests use
 * made-up names and touch no file; the last one works in a temporary folder. There it writes a
 * file, reads it back and provokes errors, so its steps depend on one another and must keep their
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "File.h"
#include "test_files.h"

namespace {

// One row drives both the mapping from error to cause and the wording. The error is signed, like
// the exception's own field, and is cast where Windows wants a DWORD.
struct OsErrorCase {
    LONG osError;
    int cause;
    const wchar_t* message;  // for the file name "C:\\out\\a.zlv"
};

// Several errors may share a cause, such as access denied and write protect. The last row stands
// for errors without a specific cause, which fall back to the general one.
const OsErrorCase kOsErrors[] = {
    {ERROR_ACCESS_DENIED, CFileException::accessDenied, L"Access to C:\\out\\a.zlv was denied."},
    {ERROR_WRITE_PROTECT, CFileException::accessDenied, L"Access to C:\\out\\a.zlv was denied."},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath, L"C:\\out\\a.zlv contains an invalid path."},
    {ERROR_INVALID_NAME, CFileException::badPath, L"C:\\out\\a.zlv contains an invalid path."},
    {ERROR_BAD_PATHNAME, CFileException::badPath, L"C:\\out\\a.zlv contains an invalid path."},
    {ERROR_DIRECTORY, CFileException::badPath, L"C:\\out\\a.zlv contains an invalid path."},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation,
     L"A sharing violation occurred while accessing C:\\out\\a.zlv."},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation,
     L"A locking violation occurred while accessing C:\\out\\a.zlv."},
    {ERROR_DISK_FULL, CFileException::diskFull, L"Disk full while accessing C:\\out\\a.zlv."},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull, L"Disk full while accessing C:\\out\\a.zlv."},
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound, L"C:\\out\\a.zlv was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles,
     L"C:\\out\\a.zlv could not be opened because there are too many open files."},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile,
     L"An invalid file handle was associated with C:\\out\\a.zlv."},
    {ERROR_CRC, CFileException::hardIO, L"A hardware I/O error was reported while accessing C:\\out\\a.zlv."},
    {ERROR_HANDLE_EOF, CFileException::endOfFile, L"An attempt was made to access C:\\out\\a.zlv past its end."},
    {ERROR_NOT_ENOUGH_MEMORY, CFileException::genericException,
     L"An unexpected error occurred while accessing C:\\out\\a.zlv."},
};

TEST(FileException, MapsOsErrorsToCausesAndTexts) {
    for (const auto& row : kOsErrors) {
        SCOPED_TRACE(testing::Message() << "os error " << row.osError);
        EXPECT_EQ(CFileException::OsErrorToException(row.osError), row.cause);
        ::SetLastError(static_cast<DWORD>(row.osError));
        // Must directly follow SetLastError, since another system call in between could replace
        // the thread's error code.
        const CFileException error = CFileException::FromLastError(L"C:\\out\\a.zlv");
        EXPECT_EQ(error.m_cause, row.cause);
        EXPECT_EQ(error.m_lOsError, row.osError);
        EXPECT_EQ(error.m_strFileName, L"C:\\out\\a.zlv");
        EXPECT_EQ(error.GetErrorMessage(), row.message);
    }
}

TEST(FileException, EveryCauseHasItsOwnTextNamingTheFile) {
    std::wstring previous;
    // Relies on none being the first and endOfFile the last of consecutive cause values; a cause
    // added after endOfFile needs a new upper bound here.
    for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
        SCOPED_TRACE(cause);
        const std::wstring text = CFileException(cause, 0, L"X.zlv").GetErrorMessage();
        EXPECT_NE(text.find(L"X.zlv"), std::wstring::npos);
        // A leftover %1 would mean that the file name was not put into the message template.
        EXPECT_EQ(text.find(L"%1"), std::wstring::npos);
        // Each text is compared with the one just before it, the first with an empty string.
        EXPECT_NE(text, previous);
        previous = text;
    }
    // A cause outside the list reads as the general one rather than anything random.
    EXPECT_EQ(CFileException(99, 0, L"X.zlv").GetErrorMessage(),
              L"An unexpected error occurred while accessing X.zlv.");
}

TEST(FileException, WhatIsTheMessageInUtf8) {
    const CFileException error(CFileException::accessDenied, ERROR_ACCESS_DENIED, L"C:\\t\u00e9st.zlv");
    // The single character U+00E9 becomes the two bytes C3 A9, so a conversion through another
    // code page would be noticed.
    EXPECT_STREQ(error.what(), "Access to C:\\t\xc3\xa9st.zlv was denied.");
}

TEST(File, OpenReadWriteAndErrorsNameTheFile) {
    TempFolder folder;
    const std::wstring path = folder.File(L"plain.bin");
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("abc", 3);
        // Writing zero bytes must neither fail nor change the file, which is still "abc" below.
        file.Write("", 0);
        file.Close();
        file.Close();  // a second close does nothing
    }
    EXPECT_EQ(ReadFileBytes(path), "abc");
    {
        CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        char buffer[8] = {};
        // Asks for 8 bytes of a 3-byte file: a short read returns the count without an error, and
        // the next read returns 0 at the end of the file.
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
        // Opened for reading only: writing is refused and reported against the file.
        try {
            file.Write("x", 1);
            // Without this the test would pass silently if no exception came.
            ADD_FAILURE() << "write to a read-only handle succeeded";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.m_cause, CFileException::accessDenied);
            EXPECT_EQ(error.m_strFileName, path);
        }
    }
    try {
        // The constructor itself throws, so there is never a half-open object to close.
        CFile missing(folder.File(L"no-such.bin").c_str(), CFile::modeRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(error.m_strFileName, folder.File(L"no-such.bin"));
    }
    // Constructed without a path, it has no open file, and writing must throw rather than be
    // ignored.
    CFile closed;
    EXPECT_THROW(closed.Write("x", 1), CFileException);
}

}  // namespace
