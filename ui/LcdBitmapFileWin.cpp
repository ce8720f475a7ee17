#include "LcdBitmapFileWin.h"

#include <algorithm>

void CReplacingLcdFileSink::Write(const void* data, std::size_t bytes) {
    // The writer's rows are a few hundred bytes, one call each; anything larger
    // than one call should take still goes out whole.
    constexpr std::size_t kMaxCall = 0x10000000;
    const auto* next = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const std::size_t chunk = std::min(bytes, kMaxCall);
        m_file.Write(next, static_cast<UINT>(chunk));
        next += chunk;
        bytes -= chunk;
    }
}

std::unique_ptr<CReplacingLcdFileSink> OpenLcdBitmapFile(const std::wstring& path, zelvane::LcdMode mode) {
    auto file = std::make_unique<CReplacingLcdFileSink>(path);
    zelvane::WriteLcdModeByte(*file, mode);
    return file;
}
