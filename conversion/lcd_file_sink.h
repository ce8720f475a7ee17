#pragma once
// Where the .zlv writer (lcd_bitmap_file.h) puts its bytes: memory for
// EncodeLcdBitmap, the dialog's replacing file (ui/LcdBitmapFileWin.h).

#include <cstddef>

namespace zelvane {

// Both calls report failure by throwing; a short write is a failure.
class LcdFileSink {
public:
    virtual ~LcdFileSink() = default;
    virtual void Write(const void* data, std::size_t bytes) = 0;
    virtual void Close() = 0;
};

}  // namespace zelvane
