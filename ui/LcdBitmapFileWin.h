#pragma once
// The .zlv writer's file on Windows: written through a CReplacingFile, so a
// save that fails leaves an existing file as it was.

#include <cstddef>
#include <memory>
#include <string>

#include "ReplacingFile.h"
#include "lcd_bitmap_file.h"

class CReplacingLcdFileSink final : public zelvane::LcdFileSink {
public:
    // Prepares the file at path (nothing appears there before Close). Throws
    // CFileException naming path.
    explicit CReplacingLcdFileSink(const std::wstring& path) : m_file(path) {}

    // Throws CFileException naming the path; a short write is diskFull.
    void Write(const void* data, std::size_t bytes) override;
    // Puts the finished file at its path. Throws CFileException.
    void Close() override { m_file.Close(); }

private:
    CReplacingFile m_file;
};

// Prepares the file at path and writes the mode byte. Throws CFileException
// naming path. zelvane::WriteLcdBitmapPicture then writes the rest and closes
// it; a sink destroyed before that leaves no file behind.
std::unique_ptr<CReplacingLcdFileSink> OpenLcdBitmapFile(const std::wstring& path, zelvane::LcdMode mode);
