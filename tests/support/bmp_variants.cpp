/*
 * Makes BMP files in many layouts, each paired with the picture a reader should get from it.
 * BmpVariants lists the cases; most go through EncodeBmpVariant, which builds the palette and
 * pixel data first, then writes headers, masks, palette, gap and pixels, and fills in the offset
 * and file size once they are known. Files of 16 and 32 bits lose colour precision, so their
 * expected picture is put through the same masks as the file. Two RLE cases are written code by
 * code, to reach clipping, skips and early ends that the encoder here does not produce.
 */
#include "bmp_variants.h"

#include <algorithm>
#include <stdexcept>

#include "byte_writers.h"
#include "sample_pictures.h"

namespace test_support {

namespace {

using zelvane::Picture;
using zelvane::Rgb;

// The size is also the first field of the header and decides which later fields PutInfoHeader
// writes. The 0 at the end is reached only for a value that no case names.
std::uint32_t HeaderBytes(BmpHeaderKind kind) {
    switch (kind) {
    case BmpHeaderKind::Core12: return 12;
    case BmpHeaderKind::Os2v2: return 64;
    case BmpHeaderKind::Info40: return 40;
    case BmpHeaderKind::V2: return 52;
    case BmpHeaderKind::V3: return 56;
    case BmpHeaderKind::V4: return 108;
    case BmpHeaderKind::V5: return 124;
    }
    return 0;
}

// Position of the lowest set bit: 0x07E0 gives 5. A zero mask gives 0; without that test the loop
// would find no bit to stop at.
int LowBit(std::uint32_t mask) {
    int low = 0;
    while (mask != 0 && !(mask >> low & 1))
        ++low;
    return low;
}
int BitCount(std::uint32_t mask) {
    int n = 0;
    // Each turn clears the lowest set bit, so the loop runs once per set bit: 6 times for 0x07E0.
    for (; mask != 0; mask &= mask - 1)
        ++n;
    return n;
}

// A channel stored in `mask`: its top bits when narrower than 8, shifted
// up (low bits 0) when wider.
std::uint32_t Pack(std::uint8_t channel, std::uint32_t mask) {
    // For the mask 0xF800, 200 keeps its top 5 bits, 25, and is stored as 0xC800. For a 10-bit
    // field it becomes 200 << 2 = 800. The masks must be unbroken runs of bits, since only the
    // lowest bit and the count are used.
    const int bits = BitCount(mask);
    if (bits == 0)
        return 0;
    const std::uint32_t v = bits >= 8 ? static_cast<std::uint32_t>(channel) << (bits - 8) : channel >> (8 - bits);
    return v << LowBit(mask) & mask;
}

// What a reader gives back for Pack's value: full scale is 255, fields of
// 4 to 7 bits repeat their top bits below themselves.
std::uint8_t Unpack(std::uint8_t channel, std::uint32_t mask) {
    const int bits = BitCount(mask);
    // A channel without a mask reads as 0.
    if (bits == 0)
        return 0;
    // Pack shifted the channel up without loss, so its top 8 bits are the channel itself.
    if (bits >= 8)
        return channel;
    const std::uint32_t v = channel >> (8 - bits);
    const std::uint32_t top = (1u << bits) - 1;
    // Bit repetition would need a negative shift here, as 2 * bits - 8 is below 0, so the value is
    // scaled instead. In 3 bits 200 is stored as 6 and comes back as (6 * 510 + 7) / 14 = 219.
    if (bits < 4)
        return static_cast<std::uint8_t>((v * 510 + top) / (2 * top));  // v * 255 / top, rounded
    // In 5 bits 200 is stored as 25 and comes back as 25 << 3 | 25 >> 2 = 206. The largest value,
    // 31, comes back as 255.
    return static_cast<std::uint8_t>(v << (8 - bits) | v >> (2 * bits - 8));
}

// The picture a reader should get after its colours have been through these masks. The fourth
// mask, alpha, plays no part, so the expected colours do not depend on the alpha bits PackRow
// writes.
Picture Quantised(const Picture& picture, const std::array<std::uint32_t, 4>& masks) {
    Picture out(picture.Width(), picture.Height());
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb c = picture.PixelAt(x, y);
            out.SetPixel(x, y, {Unpack(c.red, masks[0]), Unpack(c.green, masks[1]), Unpack(c.blue, masks[2])});
        }
    return out;
}

// Gives the first match, so entries added to fill up a palette never change the index of an
// earlier colour. A colour that is not in the palette gives palette.size(), which is no valid
// index.
std::size_t IndexOf(const std::vector<Rgb>& palette, Rgb colour) {
    return static_cast<std::size_t>(std::find(palette.begin(), palette.end(), colour) - palette.begin());
}

// The layout's own masks count only with a bitfields compression. Otherwise 16-bit pixels are
// 5-5-5 and the rest 8-8-8, even when the header has room for masks.
std::array<std::uint32_t, 4> EffectiveMasks(const BmpLayout& layout) {
    if (layout.compression == kBmpBitfields || layout.compression == kBmpAlphaBitfields)
        return layout.masks;
    if (layout.bitsPerPixel == 16)
        return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0x00FF00, 0x0000FF, 0};
}

// One stored row of an uncompressed layout, padded to 4 bytes.
Bytes PackRow(const Picture& picture, std::int32_t y, const BmpLayout& layout, const std::vector<Rgb>& palette) {
    const int bits = layout.bitsPerPixel;
    // Rounds the row's bits up to whole 32-bit words. Seven pixels of 24 bits are 168 bits, so
    // (168 + 31) / 32 * 4 = 24 bytes, of which 21 hold pixels.
    const std::size_t stride = (static_cast<std::size_t>(picture.Width()) * bits + 31) / 32 * 4;
    Bytes row;
    row.reserve(stride);
    const auto masks = EffectiveMasks(layout);
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
        const Rgb c = picture.PixelAt(x, y);
        if (bits <= 8) {
            const int perByte = 8 / bits;
            if (x % perByte == 0)
                row.push_back(0);
            // The leftmost pixel takes the highest bits: at 4 bits, x 0 is shifted by 4 and x 1 by
            // 0. The index must fit in the depth or it would spill into its neighbour, which is
            // why EncodeBmpVariant refuses too large a palette.
            row.back() |= static_cast<std::uint8_t>(IndexOf(palette, c) << (8 - bits * (x % perByte + 1)));
        } else if (bits == 24) {
            row.insert(row.end(), {c.blue, c.green, c.red});
        } else {
            // The alpha bits (or, without a mask, the unused top byte) vary
            // so that a reader taking them as colour shows.
            const std::uint32_t width = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
            // The 5-6-5 masks fill all 16 bits, so nothing is spare and the added value is 0. In
            // plain 32-bit pixels the top byte is 0x10 at x 0 and 0x21 at x 1.
            const std::uint32_t spare = masks[3] != 0 ? masks[3] : width & ~(masks[0] | masks[1] | masks[2]);
            const std::uint32_t v = Pack(c.red, masks[0]) | Pack(c.green, masks[1]) | Pack(c.blue, masks[2]) |
                                    ((static_cast<std::uint32_t>(x) * 0x11111111u + 0x10101010u) & spare);
            if (bits == 16)
                PutLe16(row, v);
            else
                PutLe32(row, v);
        }
    }
    // Fills the row up to the stride with zeros.
    row.resize(stride, 0);
    return row;
}

// Runs of two or more, literals (three or more) between them, single
// pixels as runs of one; each row ends with end-of-line, the last with
// end-of-bitmap.
Bytes RleRow(const std::vector<std::uint8_t>& indices, bool fourBit, bool last) {
    Bytes out;
    const std::size_t n = indices.size();
    // Length of the run of equal indices starting at i, capped at 255 because the count is stored
    // in one byte. It is at least 1 for any i inside the row.
    auto runAt = [&](std::size_t i) {
        std::size_t j = i;
        while (j < n && j - i < 255 && indices[j] == indices[i])
            ++j;
        return j - i;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t literal = 0;
        // Collects pixels until a run of two or more begins, so a run is never swallowed by a
        // literal. The cap keeps the count within its byte.
        while (i + literal < n && literal < 254 && runAt(i + literal) < 2)
            ++literal;
        // After a 0 byte the values 0, 1 and 2 mean end of line, end of bitmap and skip, so a
        // literal needs at least three pixels. Shorter ones fall through and go out as runs of
        // one: 0011123 in 8 bits becomes 02 00, 03 01, 01 02, 01 03.
        if (literal >= 3) {
            out.insert(out.end(), {0, static_cast<std::uint8_t>(literal)});
            Bytes packed;
            for (std::size_t k = 0; k < literal; ++k) {
                // In RLE4 two pixels share a byte, the first in the high half: 1 2 3 becomes 0x12
                // 0x30. Pushing a byte on even k makes sure that back() exists on odd k.
                if (!fourBit)
                    packed.push_back(indices[i + k]);
                else if (k % 2 == 0)
                    packed.push_back(static_cast<std::uint8_t>(indices[i + k] << 4));
                else
                    packed.back() |= indices[i + k];
            }
            // Literal data takes an even number of bytes, counted after packing. Five 4-bit pixels
            // fill three bytes and get a pad, while three fill two and need none.
            if (packed.size() % 2)
                packed.push_back(0);
            out.insert(out.end(), packed.begin(), packed.end());
            i += literal;
            continue;
        }
        const std::size_t run = runAt(i);
        // An RLE4 run alternates between the two halves of its byte, so both must hold the index
        // for a run of one colour.
        const std::uint8_t value = fourBit ? static_cast<std::uint8_t>(indices[i] << 4 | indices[i]) : indices[i];
        out.insert(out.end(), {static_cast<std::uint8_t>(run), value});
        i += run;
    }
    // The last row gets end-of-bitmap in place of end-of-line, not after it.
    out.insert(out.end(), {0, static_cast<std::uint8_t>(last ? 1 : 0)});
    return out;
}

Bytes PixelData(const Picture& picture, const BmpLayout& layout, const std::vector<Rgb>& palette) {
    Bytes out;
    const std::int32_t h = picture.Height();
    for (std::int32_t stored = 0; stored < h; ++stored) {
        // Bottom-up files store the lowest row first: with 5 rows, stored row 0 is y 4.
        const std::int32_t y = layout.topDown ? stored : h - 1 - stored;
        if (layout.compression == kBmpRle8 || layout.compression == kBmpRle4) {
            std::vector<std::uint8_t> indices;
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                indices.push_back(static_cast<std::uint8_t>(IndexOf(palette, picture.PixelAt(x, y))));
            // The end-of-bitmap mark goes by the stored position, not by y, so it closes the data
            // in either row order. RLE rows vary in length and get no padding to 4 bytes.
            const Bytes row = RleRow(indices, layout.compression == kBmpRle4, stored == h - 1);
            out.insert(out.end(), row.begin(), row.end());
        } else {
            const Bytes row = PackRow(picture, y, layout, palette);
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return out;
}

void PutInfoHeader(Bytes& out, const Picture& picture, const BmpLayout& layout, std::uint32_t imageBytes,
                   std::uint32_t coloursUsed) {
    const std::uint32_t size = HeaderBytes(layout.header);
    const std::size_t start = out.size();
    PutLe32(out, size);
    // This header has 16-bit sizes and ends after the bit depth. It has no place for compression,
    // image size or colour count, so those arguments are dropped.
    if (layout.header == BmpHeaderKind::Core12) {
        PutLe16(out, static_cast<std::uint32_t>(picture.Width()));
        PutLe16(out, static_cast<std::uint32_t>(picture.Height()));
        PutLe16(out, 1);
        PutLe16(out, static_cast<std::uint32_t>(layout.bitsPerPixel));
        return;
    }
    PutLe32(out, static_cast<std::uint32_t>(picture.Width()));
    // A negative height marks rows stored top first: -5 is written as 0xFFFFFFFB.
    PutLe32(out, static_cast<std::uint32_t>(layout.topDown ? -picture.Height() : picture.Height()));
    PutLe16(out, 1);
    PutLe16(out, static_cast<std::uint32_t>(layout.bitsPerPixel));
    PutLe32(out, layout.compression);
    PutLe32(out, imageBytes);
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, coloursUsed);
    PutLe32(out, 0);
    const bool masked = layout.compression == kBmpBitfields || layout.compression == kBmpAlphaBitfields;
    // Headers of 52 bytes hold three masks and those of 56 or more hold four, written as zeros
    // when the compression uses none. The OS/2 2.x header is longer than 52 bytes but has other
    // fields in this place, so it is left out and gets zeros from the resize below. A 40-byte
    // header has its masks added after it by EncodeBmpVariant.
    if (size >= 52 && layout.header != BmpHeaderKind::Os2v2) {
        for (int i = 0; i < (size >= 56 ? 4 : 3); ++i)
            PutLe32(out, masked ? layout.masks[static_cast<std::size_t>(i)] : 0);
    }
    if (size >= 108 && layout.header != BmpHeaderKind::Os2v2)
        PutLe32(out, 0x73524742);  // 'sRGB': the end points and gammas that follow are unused
    // Makes the header exactly as long as its first field says, with zeros in the fields not
    // written above. Counting from start keeps the bytes already in front of it out of the sum.
    out.resize(start + size, 0);
}

}  // namespace

Bytes EncodeBmpVariant(const Picture& picture, const BmpLayout& layout) {
    const bool paletted = layout.bitsPerPixel <= 8;
    std::vector<Rgb> palette = paletted ? ColoursOf({picture}) : std::vector<Rgb>{};
    // A larger palette would give indices that do not fit in a pixel. The 35 colours of
    // MakeDistinctColours fit in 8 bits but are refused at 4.
    if (paletted && palette.size() > (1u << layout.bitsPerPixel))
        throw std::invalid_argument("too many colours for the BMP's depth");
    const bool core = layout.header == BmpHeaderKind::Core12;
    if (core && (layout.topDown || layout.compression != kBmpRgb))
        throw std::invalid_argument("the 12-byte header has neither top-down rows nor compression");
    // A count of 0 means a full palette of 2 to the power of the depth, so the palette must really
    // be filled up to that size below. The 12-byte header has no count field, so its palette is
    // always full.
    const std::uint32_t coloursUsed = layout.fullPalette || core ? 0 : static_cast<std::uint32_t>(palette.size());
    if (paletted && (layout.fullPalette || core))
        palette.resize(std::size_t{1} << layout.bitsPerPixel, Rgb{});

    // Encoded before the header because the header stores the data's size, which for RLE is known
    // only afterwards.
    const Bytes pixels = PixelData(picture, layout, palette);
    Bytes out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutInfoHeader(out, picture, layout, static_cast<std::uint32_t>(pixels.size()), coloursUsed);
    // A 40-byte header has no mask fields, so the masks follow it directly, before any palette.
    // Later headers already hold them inside, and writing them here too would shift everything
    // after.
    if (layout.header == BmpHeaderKind::Info40 && layout.compression == kBmpBitfields)
        for (int i = 0; i < 3; ++i)
            PutLe32(out, layout.masks[static_cast<std::size_t>(i)]);
    if (layout.header == BmpHeaderKind::Info40 && layout.compression == kBmpAlphaBitfields)
        for (int i = 0; i < 4; ++i)
            PutLe32(out, layout.masks[static_cast<std::size_t>(i)]);
    for (const Rgb& c : palette) {
        // Entries are blue, green, red. The 12-byte header goes with 3-byte entries and the others
        // with 4-byte ones, the last byte being 0.
        out.insert(out.end(), {c.blue, c.green, c.red});
        if (!core)
            out.push_back(0);
    }
    // The filler is not zero (0xA5, 0xA4, 0xA7 and so on), so a reader that ignores the pixel
    // offset gets wrong colours and not harmless black.
    for (std::uint32_t i = 0; i < layout.gapBeforePixels; ++i)
        out.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    // Byte 10 holds the offset of the pixels, so it must be set after the gap and before the
    // pixels are added, when out.size() is that offset. A 24-bit file with a 40-byte header and a
    // 5-byte gap gives 14 + 40 + 5 = 59. Byte 2 holds the whole file's size and so comes last.
    SetLe32(out, 10, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), pixels.begin(), pixels.end());
    SetLe32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Wraps ready-made RLE codes in a file without looking at them, so they may run past a row, use
// indices beyond the palette or stop early. The palette is written as given, and its size goes
// into the header as the colour count.
Bytes WrapBmpRle(std::int32_t width, std::int32_t height, int bits, const std::vector<Rgb>& palette,
                 const Bytes& codes) {
    Bytes out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    BmpLayout layout;
    layout.bitsPerPixel = bits;
    layout.compression = bits == 4 ? kBmpRle4 : kBmpRle8;
    // The blank picture only carries the width and height; PutInfoHeader reads no pixels.
    PutInfoHeader(out, Picture(width, height), layout, static_cast<std::uint32_t>(codes.size()),
                  static_cast<std::uint32_t>(palette.size()));
    for (const Rgb& c : palette)
        out.insert(out.end(), {c.blue, c.green, c.red, 0});
    SetLe32(out, 10, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), codes.begin(), codes.end());
    SetLe32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Red follows the column and green the row, so all 35 pixels differ and a shifted or swapped pixel
// shows. Red reaches 223 and green 255, so neither wraps; only blue is cut to 8 bits. No two
// neighbours are equal, so RLE8 stores each row as one literal of 7.
Picture MakeDistinctColours() {
    Picture picture(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            picture.SetPixel(x, y,
                             {static_cast<std::uint8_t>(x * 36 + 7), static_cast<std::uint8_t>(y * 61 + 11),
                              static_cast<std::uint8_t>(((x * 5 + y * 3) * 23 + 13) & 0xFF)});
    return picture;
}

namespace {

const Rgb kFew[4] = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 240, 100}};
// Each digit is an index into kFew. The rows mix long runs, single pixels and one row of a single
// colour, so the RLE encoder uses both runs and literals.
const char* const kFewRows[5] = {"0011123", "3000011", "2222222", "0123012", "1100333"};

}  // namespace

// The modulo folds the four digits onto fewer colours: with 2, digit 2 becomes 0 and 3 becomes 1,
// so 0011123 turns into 0011101. The count must be from 1 to 4.
Picture MakeFewColours(int colours) {
    Picture picture(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            picture.SetPixel(x, y, kFew[(kFewRows[y][x] - '0') % colours]);
    return picture;
}

namespace {

// The expected colour of pixels that the codes skip or that point past the palette.
constexpr Rgb kBlack{};

// The few-colour palette's codes, bottom row first: a literal run with its
// pad byte, a run cut short by the row's end, an early end of line, a delta
// over a row and a half, an index past the palette and an early end of
// bitmap.
BmpVariant HandRle8() {
    // The first line gives 1 1 1, then the literal 2 3 0 with its pad byte, then 2: seven pixels.
    // After the second row ends, the skip moves 3 right and 1 up, so the middle row stays black.
    // Of the ten pixels that follow, four fit; the rest are dropped, not carried into the next
    // row. Index 5 then leaves the top row's first pixel black.
    const Bytes codes = {
        0x03, 0x01, 0x00, 0x03, 0x02, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,  // bottom row
        0x02, 0x03, 0x00, 0x00,                                                  // two pixels, then black
        0x00, 0x02, 0x03, 0x01,                                                  // skip to x 3 one row up
        0x0A, 0x00, 0x00, 0x00,                                                  // ten pixels into four
        0x01, 0x05, 0x02, 0x01, 0x00, 0x01,                                      // past the palette; end
    };
    const std::vector<Rgb> palette(kFew, kFew + 4);
    // Listed top row first, the reverse of the order in the codes.
    const Rgb rows[5][7] = {
        {kBlack, kFew[1], kFew[1], kBlack, kBlack, kBlack, kBlack},
        {kBlack, kBlack, kBlack, kFew[0], kFew[0], kFew[0], kFew[0]},
        {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack},
        {kFew[3], kFew[3], kBlack, kBlack, kBlack, kBlack, kBlack},
        {kFew[1], kFew[1], kFew[1], kFew[2], kFew[3], kFew[0], kFew[2]},
    };
    Picture expected(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            expected.SetPixel(x, y, rows[y][x]);
    return {"RLE8 by hand: literal, clipped run, early EOL, delta, index past palette, early EOB",
            WrapBmpRle(7, 5, 8, palette, codes), expected, ""};
}

// Nibble literals of odd and even length, a two-colour run cut at the
// row's end, a delta along the row and a bitmap that ends a row early.
BmpVariant HandRle4() {
    // In the first row 0x04 0x23 is a run, not a literal: it alternates 2 3 2 3, and only two
    // pixels fit after the five before it. The skip 0x02 0x00 moves two columns right within the
    // same row. The three-pixel literal fills two bytes, so it has no pad.
    const Bytes codes = {
        0x00, 0x05, 0x12, 0x30, 0x10, 0x00, 0x04, 0x23, 0x00, 0x00,  // 1 2 3 0 1 | 2 3
        0x00, 0x02, 0x02, 0x00, 0x03, 0x10, 0x00, 0x00,              // skip 2 | 1 0 1
        0x00, 0x03, 0x32, 0x10, 0x00, 0x00,                          // 3 2 1
        0x07, 0x01, 0x00, 0x00,                                      // 0 1 0 1 0 1 0
        0x02, 0x33, 0x00, 0x01,                                      // 3 3, end
    };
    const std::vector<Rgb> palette(kFew, kFew + 4);
    const Rgb* f = kFew;
    // Top row first again. Its last five pixels are black because the bitmap ends after two.
    const Rgb rows[5][7] = {
        {f[3], f[3], kBlack, kBlack, kBlack, kBlack, kBlack},
        {f[0], f[1], f[0], f[1], f[0], f[1], f[0]},
        {f[3], f[2], f[1], kBlack, kBlack, kBlack, kBlack},
        {kBlack, kBlack, f[1], f[0], f[1], kBlack, kBlack},
        {f[1], f[2], f[3], f[0], f[1], f[2], f[3]},
    };
    Picture expected(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            expected.SetPixel(x, y, rows[y][x]);
    return {"RLE4 by hand: odd and even literals, clipped run, delta, early EOB", WrapBmpRle(7, 5, 4, palette, codes),
            expected, ""};
}

// An 8- or 4-bit file cut down to the first entries of its palette: the
// pixels of the dropped entries must come out black.
BmpVariant IndicesPastPalette(int bits) {
    const Picture picture = bits == 8 ? MakeDistinctColours() : MakeFewColours(4);
    BmpLayout layout;
    layout.bitsPerPixel = bits;
    Bytes file = EncodeBmpVariant(picture, layout);
    // The 8-bit picture has 35 colours and keeps 20; the 4-bit one has 4 and keeps 2.
    const std::uint32_t kept = bits == 8 ? 20 : 2;
    const std::uint32_t held = static_cast<std::uint32_t>(ColoursOf({picture}).size());
    // The 14-byte file header and a 40-byte info header come before the palette, so this relies on
    // the default layout using that header. The palette there is a short one, with as many entries
    // as the picture has colours.
    const auto paletteAt = file.begin() + 14 + 40;
    // Cuts the entries from kept to held and leaves the pixel data alone, so its indices still
    // count in the old palette. In the 8-bit case 15 entries, or 60 bytes, go.
    file.erase(paletteAt + kept * 4, paletteAt + held * 4);
    // The three fields that depend on the palette are written again: the colour count at byte 46,
    // the pixel offset, now 54 + 20 * 4 = 134 for 8 bits, and the file size. The image size still
    // holds, as the pixels have not changed.
    SetLe32(file, 14 + 32, kept);
    SetLe32(file, 10, 14 + 40 + kept * 4);
    SetLe32(file, 2, static_cast<std::uint32_t>(file.size()));
    const std::vector<Rgb> palette = ColoursOf({picture});
    Picture expected = picture;
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            if (IndexOf(palette, picture.PixelAt(x, y)) >= kept)
                expected.SetPixel(x, y, kBlack);
    return {std::to_string(bits) + "-bit, indices past a " + std::to_string(kept) + "-entry palette", file, expected,
            ""};
}

// Pixels of 16 and 32 bits are stored through masks, so the expected picture goes through the same
// ones. Other depths keep the colours exactly and expect the source picture.
BmpVariant Variant(std::string name, const Picture& picture, const BmpLayout& layout, std::string pixbufCannot = "") {
    const bool masked = layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32;
    return {std::move(name), EncodeBmpVariant(picture, layout),
            masked ? Quantised(picture, EffectiveMasks(layout)) : picture, std::move(pixbufCannot)};
}

// The masks matter only with a bitfields compression; EffectiveMasks passes over them otherwise.
BmpLayout Layout(BmpHeaderKind header, int bits, std::uint32_t compression = kBmpRgb,
                 std::array<std::uint32_t, 4> masks = {}) {
    BmpLayout layout;
    layout.header = header;
    layout.bitsPerPixel = bits;
    layout.compression = compression;
    layout.masks = masks;
    return layout;
}

// This and the two helpers below take the layout by value and return the changed copy, so they can
// be nested, as in TopDown(FullPalette(Layout(...))).
BmpLayout TopDown(BmpLayout layout) {
    layout.topDown = true;
    return layout;
}
BmpLayout FullPalette(BmpLayout layout) {
    layout.fullPalette = true;
    return layout;
}
BmpLayout Gap(BmpLayout layout, std::uint32_t bytes) {
    layout.gapBeforePixels = bytes;
    return layout;
}

}  // namespace

// Each picture has to fit the depth it is used with, or EncodeBmpVariant throws: distinct for 8
// bits and up, four for 2 bits and up, two for 1 bit. The RLE cases use four for runs and distinct
// for literals.
std::vector<BmpVariant> BmpVariants() {
    using K = BmpHeaderKind;
    const Picture distinct = MakeDistinctColours();
    const Picture two = MakeFewColours(2);
    const Picture four = MakeFewColours(4);
    // Far larger than the 7 x 5 pictures: at 24 bits a row takes 904 bytes with its padding, and
    // 257 rows make 232328.
    const Picture card = MakeTestCard(301, 257);
    const std::array<std::uint32_t, 4> m565 = {0xF800, 0x07E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> m555 = {0x7C00, 0x03E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> m4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // Red sits in the lowest byte, the reverse of the plain 32-bit order, so a reader that ignores
    // the masks swaps red and blue.
    const std::array<std::uint32_t, 4> rgba = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    // The 10-bit fields are wider than a channel, which takes Pack's shift up; the two bits left
    // over are alpha.
    const std::array<std::uint32_t, 4> m101010 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    // Fields of 6, 9 and 5 bits that do not start on byte borders, so whole bytes cannot be read
    // as channels.
    const std::array<std::uint32_t, 4> odd = {0x0000003F, 0x00007FC0, 0x000F8000, 0xFFF00000};
    // Fields of 3, 2 and 1 bits, which take the scaling branch in Unpack.
    const std::array<std::uint32_t, 4> narrow = {0x00000007, 0x00000018, 0x00000020, 0};
    const char* const noTwoBit = "GdkPixbuf has no 2-bit BMP";
    const char* const noAlphaBitfields = "GdkPixbuf refuses BI_ALPHABITFIELDS";
    const char* const noOffsetWithMasks = "GdkPixbuf reads bitfields pixels right after the masks, not at bfOffBits";

    std::vector<BmpVariant> variants = {
        Variant("24-bit bottom-up", distinct, Layout(K::Info40, 24)),
        Variant("24-bit top-down", distinct, TopDown(Layout(K::Info40, 24))),
        Variant("24-bit 301 x 257 bottom-up, many read blocks", card, Layout(K::Info40, 24)),
        Variant("24-bit 301 x 257 top-down, many read blocks", card, TopDown(Layout(K::Info40, 24))),
        Variant("32-bit BI_RGB, top byte ignored", distinct, Layout(K::Info40, 32)),
        Variant("16-bit BI_RGB is 555", distinct, Layout(K::Info40, 16)),
        Variant("16-bit bitfields 565", distinct, Layout(K::Info40, 16, kBmpBitfields, m565)),
        Variant("16-bit bitfields 555", distinct, TopDown(Layout(K::Info40, 16, kBmpBitfields, m555))),
        Variant("16-bit V2 header, 565 masks inside", distinct, Layout(K::V2, 16, kBmpBitfields, m565)),
        Variant("16-bit V3 header, 4444 with alpha", distinct, Layout(K::V3, 16, kBmpBitfields, m4444)),
        Variant("32-bit bitfields, red in the low byte", distinct, Layout(K::Info40, 32, kBmpBitfields, rgba)),
        Variant("32-bit V3 header with alpha mask", distinct, Layout(K::V3, 32, kBmpBitfields, rgba)),
        Variant("32-bit V4 header, 10-10-10-2", distinct, Layout(K::V4, 32, kBmpBitfields, m101010)),
        Variant("32-bit V5 header, 6-9-5 masks and alpha", distinct, TopDown(Layout(K::V5, 32, kBmpBitfields, odd))),
        Variant("32-bit V5 header, BI_RGB ignores masks", distinct, Layout(K::V5, 32)),
        Variant("16-bit V5 header, 3-2-1 bit masks", distinct, Layout(K::V5, 16, kBmpBitfields, narrow),
                "GdkPixbuf shifts by a negative count for fields under 4 bits"),
        Variant("16-bit BI_ALPHABITFIELDS, 40-byte header", distinct,
                Layout(K::Info40, 16, kBmpAlphaBitfields, m4444), noAlphaBitfields),
        Variant("32-bit V4 BI_ALPHABITFIELDS", distinct, Layout(K::V4, 32, kBmpAlphaBitfields, rgba),
                noAlphaBitfields),
        Variant("32-bit bitfields, gap before pixels", distinct,
                Gap(Layout(K::Info40, 32, kBmpBitfields, rgba), 6), noOffsetWithMasks),
        Variant("8-bit, short palette", distinct, Layout(K::Info40, 8)),
        Variant("8-bit, full palette, top-down", distinct, TopDown(FullPalette(Layout(K::Info40, 8)))),
        Variant("8-bit, 3-byte gap: pixels not 4-byte aligned", distinct, Gap(Layout(K::Info40, 8), 3),
                "GdkPixbuf miscounts the bytes it skips between a palette and the pixels"),
        Variant("24-bit, 5-byte gap", distinct, Gap(Layout(K::Info40, 24), 5)),
        Variant("4-bit", four, Layout(K::Info40, 4)),
        Variant("4-bit, full palette, top-down", four, TopDown(FullPalette(Layout(K::Info40, 4)))),
        Variant("2-bit", four, Layout(K::Info40, 2), noTwoBit),
        Variant("2-bit, top-down, V5 header", four, TopDown(Layout(K::V5, 2)), noTwoBit),
        Variant("1-bit", two, Layout(K::Info40, 1)),
        Variant("1-bit, V4 header, full palette", two, FullPalette(Layout(K::V4, 1))),
        Variant("OS/2 1.x 24-bit", distinct, Layout(K::Core12, 24)),
        Variant("OS/2 1.x 8-bit, 3-byte palette", distinct, Layout(K::Core12, 8)),
        Variant("OS/2 1.x 1-bit", two, Layout(K::Core12, 1)),
        Variant("OS/2 2.x 24-bit", distinct, Layout(K::Os2v2, 24)),
        Variant("OS/2 2.x 4-bit", four, Layout(K::Os2v2, 4)),
        Variant("OS/2 2.x RLE8", four, Layout(K::Os2v2, 8, kBmpRle8)),
        Variant("RLE8", four, Layout(K::Info40, 8, kBmpRle8)),
        Variant("RLE8 of all literals", distinct, Layout(K::Info40, 8, kBmpRle8)),
        Variant("RLE4", four, Layout(K::Info40, 4, kBmpRle4)),
        Variant("RLE4, V5 header", four, Layout(K::V5, 4, kBmpRle4)),
        HandRle8(),
        HandRle4(),
        IndicesPastPalette(8),
        IndicesPastPalette(4),
    };
    return variants;
}

}  // namespace test_support
