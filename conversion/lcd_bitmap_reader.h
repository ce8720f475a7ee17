#pragma once
// Reads a Zelvane LCD Bitmap Data (.zlv) file back: checks its header
// against its length and decodes the rows to the colours the panel shows.
// The layout is the one lcd_bitmap_file.h describes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "lcd_bitmap_file.h"
#include "picture.h"

namespace zelvane {

struct LcdBitmapInfo {
    LcdMode mode = LcdMode::TwoPixelsInThreeBytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Thrown for bytes that are not a well-formed .zlv file; what() says why.
class MalformedLcdBitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the header: mode 2 or 4, width and height within the panel, and a
// length of exactly 3 + height x row bytes. Throws MalformedLcdBitmapError.
LcdBitmapInfo ReadLcdBitmapInfo(const std::uint8_t* data, std::size_t size);

// The picture the panel would show: each 4-bit channel n becomes n x 17.
// In mode 2 with an odd width the last column, which the file does not
// store, is black. Throws MalformedLcdBitmapError as ReadLcdBitmapInfo does.
Picture DecodeLcdBitmap(const std::uint8_t* data, std::size_t size);

}  // namespace zelvane
