#pragma once
// Encoders for test pictures in the formats our decoders read, written here
// so every fixture's bytes are known exactly and no test depends on another
// library's writer.
//
// All of them write the simplest valid layout: BMP with BITMAPINFOHEADER and
// BI_RGB, 2835 pixels per metre; PNG with IHDR, PLTE (palette types only),
// one IDAT that zlib compresses and IEND, no ancillary
// chunks (no gamma, no colour profile), filter "none" on every row, correct
// CRCs and Adler-32; GIF89a with one global colour table and LZW codes of a
// fixed width. Each throws std::invalid_argument for a picture its layout
// cannot hold, and never returns a partial file.

#include <cstdint>
#include <vector>

#include "picture.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

enum class RowOrder { BottomUp, TopDown };

// 24-bit BMP; bottom-up is the usual layout, top-down has a negative height.
Bytes EncodeBmp24(const zelvane::Picture& picture, RowOrder order = RowOrder::BottomUp);
// 8-bit palette BMP, bottom-up; the palette is ColoursOf(picture), so at
// most 256 colours.
Bytes EncodeBmp8(const zelvane::Picture& picture);

// 8-bit RGB PNG (colour type 2).
Bytes EncodePngRgb(const zelvane::Picture& picture);
// 4-bit palette PNG (colour type 3); the palette is ColoursOf(picture), so
// at most 16 colours.
Bytes EncodePngPalette4(const zelvane::Picture& picture);
// 8-bit RGBA PNG (colour type 6); `alpha` holds one value per pixel, row by
// row, and must be Width() * Height() long.
Bytes EncodePngRgba(const zelvane::Picture& picture, const std::vector<std::uint8_t>& alpha);

// GIF of one or more frames of the same size, every pixel one of `palette`
// (at most 256 colours). The global colour table is `palette` padded with
// black to a power of two of at least 4 entries; the LZW minimum code size
// is that power, and a clear code before every pixel keeps the codes at one
// width with no dictionary to build. More than one frame makes an animation:
// each frame then gets a graphic control block of 0.1 s.
Bytes EncodeGif(const std::vector<zelvane::Picture>& frames, const std::vector<zelvane::Rgb>& palette);

// One GIF image's data for palette indices in the order they are stored:
// the minimum code size, LZW codes of codeSize + 1 bits with a clear code
// before every index (so no dictionary is ever built and any index below
// 2^codeSize is allowed), the end code, in sub-blocks of up to 255 bytes,
// then the empty block.
void PutGifIndices(Bytes& out, const std::vector<std::uint8_t>& indices, int codeSize = 8);

// The order an image's rows are stored in: top to bottom, or the four
// passes of GIF interlacing (every 8th row from 0, from 4, every 4th from 2,
// every 2nd from 1).
std::vector<std::int32_t> GifStoredRows(std::int32_t height, bool interlaced);

// The distinct colours of `pictures` in the order they are first met, row by
// row: the palette of the palette encoders above.
std::vector<zelvane::Rgb> ColoursOf(const std::vector<zelvane::Picture>& pictures);

}  // namespace test_support
