#pragma once
// BMP files in every layout our reader takes, written here byte by byte,
// and a table of them with the pixels each must decode to: the fixtures of
// the BMP reader's own tests and of its comparison with GdkPixbuf.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_encoders.h"

namespace test_support {

enum class BmpHeaderKind { Core12, Os2v2, Info40, V2, V3, V4, V5 };

constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitfields = 3;
constexpr std::uint32_t kBmpAlphaBitfields = 6;

struct BmpLayout {
    BmpHeaderKind header = BmpHeaderKind::Info40;
    int bitsPerPixel = 24;
    std::uint32_t compression = kBmpRgb;
    // Red, green, blue, alpha: where bitfields pixels keep each channel. An
    // alpha mask is filled with a varying value the reader must ignore.
    std::array<std::uint32_t, 4> masks{};
    bool topDown = false;
    // 2^bits entries with "colours used" 0, rather than only the picture's.
    bool fullPalette = false;
    // Junk bytes between the palette (or header) and the pixels.
    std::uint32_t gapBeforePixels = 0;
};

// `picture` in `layout`. Palette layouts index ColoursOf(picture), which
// must fit; RLE is runs where pixels repeat and literals elsewhere; channels
// narrower than 8 bits keep their top bits. Throws std::invalid_argument
// for a picture the layout cannot hold.
Bytes EncodeBmpVariant(const zelvane::Picture& picture, const BmpLayout& layout);

// An RLE8 (bits 8) or RLE4 (bits 4) BMP of hand-written codes, with a
// 40-byte header and `palette`.
Bytes WrapBmpRle(std::int32_t width, std::int32_t height, int bits, const std::vector<zelvane::Rgb>& palette,
                 const Bytes& codes);

// A 7 x 5 picture of 35 distinct colours, and one of `colours` (2 or 4)
// colours with horizontal runs, both asymmetric.
zelvane::Picture MakeDistinctColours();
zelvane::Picture MakeFewColours(int colours);

struct BmpVariant {
    std::string name;
    Bytes file;
    zelvane::Picture expected;
    // Why GdkPixbuf cannot be the reference for this file, or empty when it can.
    std::string pixbufCannot;
};

// Every layout, from the 12-byte header to V5, every depth and
// compression, short palettes, indices past the palette, odd offsets, hand
// RLE with deltas and early line and bitmap ends.
std::vector<BmpVariant> BmpVariants();

}  // namespace test_support
