#pragma once
// Zelvane LCD Bitmap Data (.zlv): raw 12-bit colour for a small LCD panel.
//
//   offset  size   field
//   0       1      mode: 2 = two pixels in three bytes, 4 = one pixel in two bytes
//   1       1      width W in pixels (low 8 bits)
//   2       1      height H in pixels (low 8 bits)
//   3       H * L  rows, top row first, no padding between rows
//
// There is no magic number, version, padding or checksum. Each 8-bit channel
// keeps its top four bits (c >> 4); R, G, B below are those 4-bit values.
//
// Mode 4, L = 2 * W, pixels left to right; as a big-endian word 0x0RGB:
//   byte 0: [ 0 0 0 0 | R R R R ]
//   byte 1: [ G G G G | B B B B ]
//
// Mode 2, L = (3 * W) / 2, pixels in pairs A = (2k, y), B = (2k + 1, y):
//   byte 0: [ R of A  | G of A ]
//   byte 1: [ B of A  | R of B ]
//   byte 2: [ G of B  | B of B ]
// With an odd W the last column is not stored and the row's last byte, which
// no pair fills, is 0.
//
// The writer serves pictures of at most 130 x 130 pixels (the panel), so the
// header bytes always hold the whole size.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "lcd_file_sink.h"
#include "picture.h"

namespace zelvane {

enum class LcdMode : std::uint8_t {
    TwoPixelsInThreeBytes = 2,
    OnePixelInTwoBytes = 4,
};

// The mode the "2 bytes/pixel" option chooses.
constexpr LcdMode LcdModeFor(bool twoBytesPerPixel) {
    return twoBytesPerPixel ? LcdMode::OnePixelInTwoBytes : LcdMode::TwoPixelsInThreeBytes;
}

// The widest row: kPanelEdge pixels in mode 4.
constexpr std::size_t kMaxLcdRowBytes = 260;

// Bytes in one row of a picture `width` pixels wide.
std::size_t LcdRowBytes(std::int32_t width, LcdMode mode);

// Fills the row's LcdRowBytes() bytes of row y and returns that count.
// rowBuffer must hold LcdRowBytes(width, mode) bytes, which kMaxLcdRowBytes
// does for every picture within the panel; the rows themselves serve any
// width (a raw rgb444 panel's, panel_format.h), only the .zlv's header
// limits it (WriteLcdBitmapPicture refuses wider pictures).
std::size_t EncodeLcdRow(const Picture& picture, std::int32_t y, LcdMode mode, std::uint8_t* rowBuffer);

// Thrown by WriteLcdBitmapPicture, before it writes anything, for a picture
// wider or taller than the panel.
class PictureTooLargeError : public std::exception {
public:
    const char* what() const noexcept override;
};

// Writes the mode byte as one write.
void WriteLcdModeByte(LcdFileSink& file, LcdMode mode);

// Writes the width byte and the height byte (one write each), the rows (one
// write per non-empty row) and closes the file. Throws PictureTooLargeError
// before the first write for a picture beyond the panel; a sink's error
// propagates and nothing more is written.
void WriteLcdBitmapPicture(LcdFileSink& file, const Picture& picture, LcdMode mode);

// The whole file for the picture in the mode, in memory: mode byte, size
// bytes and rows. Throws PictureTooLargeError as WriteLcdBitmapPicture does.
std::vector<std::uint8_t> EncodeLcdBitmap(const Picture& picture, LcdMode mode);

}  // namespace zelvane
