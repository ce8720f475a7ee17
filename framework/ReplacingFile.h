#pragma once
// A file that appears at its path only once it is complete.
//
// The bytes go to a temporary file in the target's folder; Close() flushes it
// to disk and moves it over the target in one step, write-through. Until
// then, and whenever any step fails, an existing target keeps every byte it
// had, and the system removes the temporary file if the process dies. Paths
// of any length are taken. Errors are CFileExceptions naming the target, the
// name the user chose, never the temporary file.

#include <windows.h>

#include <string>

#include "File.h"

class CReplacingFile {
public:
    // Checks that the target could be written (a read-only, locked or
    // missing-folder target fails here, as writing it directly would) and
    // creates the temporary file. Throws CFileException.
    explicit CReplacingFile(std::wstring targetPath);
    // Removes the temporary file unless Close() has put it in place.
    ~CReplacingFile();

    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Writes all count bytes to the temporary file. Throws CFileException
    // (diskFull for a short write).
    void Write(const void* buffer, UINT count);
    // Flushes the temporary file and replaces the target with it. Throws
    // CFileException; the target is then as it was. Closing twice does nothing.
    void Close();

    const std::wstring& GetFilePath() const { return m_target; }
    // The temporary file's path while it exists, for tests; empty afterwards.
    const std::wstring& GetTemporaryPath() const { return m_temp; }

private:
    std::wstring m_target;      // as the caller named it, for messages
    std::wstring m_fullTarget;  // where the file goes
    std::wstring m_temp;
    CFile m_file;
};
