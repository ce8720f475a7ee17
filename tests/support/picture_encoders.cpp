/*
 * Builds whole BMP, PNG and GIF files in memory by appending to one byte vector. The public BMP
 * and PNG encoders check what their layout can hold and prepare the palette or scanlines, then
 * hand over to Bmp or Png for headers and framing. EncodeGif writes its own headers and passes
 * each frame through PutGifPixels to PutGifIndices, which also takes indices made by a caller.
 * Palette pixels are looked up with IndexOf, whose throw stops an unknown colour from becoming a
 * wrong index. Nothing is kept between calls.
 */
#include "picture_encoders.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "byte_writers.h"
namespace test_support {

namespace {

using zelvane::Picture;
using zelvane::Rgb;

// The index of `colour` in `palette`, which must hold it.
std::size_t IndexOf(const std::vector<Rgb>& palette, Rgb colour) {
    // The search returns the first match, so a colour listed twice gets its lower index.
    const auto found = std::find(palette.begin(), palette.end(), colour);
    if (found == palette.end())
        throw std::invalid_argument("pixel not in the palette");
    return static_cast<std::size_t>(found - palette.begin());
}

Bytes Bmp(const Picture& picture, int bitsPerPixel, const std::vector<Rgb>& palette, RowOrder order) {
    const std::int32_t w = picture.Width();
    const std::int32_t h = picture.Height();
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31)
    // / 32 * 4 = 12 bytes, 9 of colour and 3 of padding.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) * bitsPerPixel + 31) / 32 * 4;
    const std::uint32_t imageBytes = stride * static_cast<std::uint32_t>(h);
    // Pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry: offset 54 without a palette, 1078 with 256 colours.
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size()) * 4;
    Bytes out = {'B', 'M'};
    PutLe32(out, offset + imageBytes);
    PutLe32(out, 0);
    PutLe32(out, offset);
    PutLe32(out, 40);  // BITMAPINFOHEADER
    PutLe32(out, static_cast<std::uint32_t>(w));
    // The cast keeps the bits of a negative height, so a top-down picture 2 rows high stores
    // 0xFFFFFFFE, which a reader takes as -2.
    PutLe32(out, static_cast<std::uint32_t>(order == RowOrder::BottomUp ? h : -h));
    PutLe16(out, 1);
    PutLe16(out, static_cast<std::uint32_t>(bitsPerPixel));
    PutLe32(out, 0);  // BI_RGB
    PutLe32(out, imageBytes);
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    // The exact entry count, so an 8-bit file may carry fewer than 256 colours; it must agree with
    // the offset above.
    PutLe32(out, static_cast<std::uint32_t>(palette.size()));
    PutLe32(out, 0);
    for (const Rgb& c : palette)
        out.insert(out.end(), {c.blue, c.green, c.red, 0});
    for (std::int32_t row = 0; row < h; ++row) {
        // Maps the stored row to the picture row it holds: bottom-up with h = 3, rows 0, 1 and 2
        // take y = 2, 1 and 0.
        const std::int32_t y = order == RowOrder::BottomUp ? h - 1 - row : row;
        const std::size_t start = out.size();
        for (std::int32_t x = 0; x < w; ++x) {
            const Rgb c = picture.PixelAt(x, y);
            if (bitsPerPixel == 8)
                out.push_back(static_cast<std::uint8_t>(IndexOf(palette, c)));
            else
                out.insert(out.end(), {c.blue, c.green, c.red});
        }
        // Zero-fills the row up to the stride. Without it the next row would start early and
        // imageBytes would be too large.
        out.resize(start + stride, 0);
    }
    return out;
}

// The length counts the data alone, while the CRC covers type and data, so the place where the
// type starts is remembered. Exactly four characters of `type` are copied.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, Crc32(png.data() + typed, png.size() - typed));
}

// A zlib stream of the data, made by zlib.
Bytes Zlib(const Bytes& data) {
    // compressBound gives the worst-case size to allocate; compress then sets `size` to the bytes
    // it used, and the vector is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("zlib cannot compress the fixture");
    out.resize(size);
    return out;
}

// `rows` are the filtered scanlines, each with its filter byte.
Bytes Png(const Picture& picture, int bitDepth, int colourType, const Bytes& rows, const std::vector<Rgb>& palette) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBe32(header, static_cast<std::uint32_t>(picture.Width()));
    PutBe32(header, static_cast<std::uint32_t>(picture.Height()));
    header.push_back(static_cast<std::uint8_t>(bitDepth));
    header.push_back(static_cast<std::uint8_t>(colourType));
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
    PutChunk(png, "IHDR", header);
    // The palette must come before IDAT. RGB and RGBA callers pass an empty one, which leaves the
    // chunk out.
    if (!palette.empty()) {
        Bytes plte;
        for (const Rgb& c : palette)
            plte.insert(plte.end(), {c.red, c.green, c.blue});
        PutChunk(png, "PLTE", plte);
    }
    PutChunk(png, "IDAT", Zlib(rows));
    PutChunk(png, "IEND", {});
    return png;
}

// Variable-length codes, least significant bit first, as GIF packs them.
class BitWriter {
public:
    // New bits go above those still waiting, and full bytes leave from the low end. With 3-bit
    // codes 4, 1, 4 the value grows to 4, 12 and 268; the last step emits 0x0C and leaves one bit,
    // a 1. `code` must fit in `bits`, or its upper bits would mix with the next code.
    void Put(unsigned code, int bits) {
        m_value |= code << m_count;
        m_count += bits;
        while (m_count >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(m_value));
            m_value >>= 8;
            m_count -= 8;
        }
    }
    // Writes the last partial byte with zeros in its unused high bits, and adds nothing when the
    // codes end on a byte boundary. Call it only after the last code: padding in the middle would
    // shift every code behind it.
    void Flush() {
        if (m_count > 0)
            bytes.push_back(static_cast<std::uint8_t>(m_value));
        m_value = 0;
        m_count = 0;
    }
    Bytes bytes;

private:
    unsigned m_value = 0;
    int m_count = 0;
};

// One frame's pixels as indices into the caller's palette, not the padded
// table, so a colour outside it is refused.
void PutGifPixels(Bytes& out, const Picture& frame, const std::vector<Rgb>& palette, int codeSize) {
    // Indices are gathered top to bottom, matching the image descriptor in EncodeGif, which sets
    // no interlace bit.
    std::vector<std::uint8_t> indices;
    for (std::int32_t y = 0; y < frame.Height(); ++y)
        for (std::int32_t x = 0; x < frame.Width(); ++x)
            indices.push_back(static_cast<std::uint8_t>(IndexOf(palette, frame.PixelAt(x, y))));
    PutGifIndices(out, indices, codeSize);
}

}  // namespace

void PutGifIndices(Bytes& out, const std::vector<std::uint8_t>& indices, int codeSize) {
    out.push_back(static_cast<std::uint8_t>(codeSize));
    // With codeSize 2 the clear code is 4, the end code 5 and codes are 3 bits wide, so indices 0
    // to 3 stay below both.
    const unsigned clear = 1u << codeSize, end = clear + 1;
    const int bits = codeSize + 1;
    BitWriter codes;
    for (const std::uint8_t index : indices) {
        codes.Put(clear, bits);
        codes.Put(index, bits);
    }
    codes.Put(end, bits);
    codes.Flush();
    // Each block is led by its length, which must fit in one byte: 600 bytes of codes become
    // blocks of 255, 255 and 90. A length of 0 is kept for the terminator.
    for (std::size_t at = 0; at < codes.bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.bytes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

std::vector<std::int32_t> GifStoredRows(std::int32_t height, bool interlaced) {
    std::vector<std::int32_t> rows;
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // Height 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, each row once. A pass that
    // starts beyond the height adds nothing, so height 1 gives row 0 alone.
    const std::int32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

Bytes EncodeBmp24(const Picture& picture, RowOrder order) { return Bmp(picture, 24, {}, order); }

Bytes EncodeBmp8(const Picture& picture) {
    const std::vector<Rgb> palette = ColoursOf({picture});
    if (palette.size() > 256)
        throw std::invalid_argument("too many colours for an 8-bit BMP");
    return Bmp(picture, 8, palette, RowOrder::BottomUp);
}

Bytes EncodePngRgb(const Picture& picture) {
    Bytes rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows.push_back(0);  // filter: none
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb c = picture.PixelAt(x, y);
            rows.insert(rows.end(), {c.red, c.green, c.blue});
        }
    }
    return Png(picture, 8, 2, rows, {});
}

Bytes EncodePngPalette4(const Picture& picture) {
    const std::vector<Rgb> palette = ColoursOf({picture});
    // The limit also lets two indices share a byte below without overlapping.
    if (palette.size() > 16)
        throw std::invalid_argument("too many colours for a 4-bit PNG");
    Bytes rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows.push_back(0);
        // The left pixel takes the high four bits, and an odd width leaves the last low half 0:
        // indices 1, 2, 3 are stored as 0x12, 0x30.
        for (std::int32_t x = 0; x < picture.Width(); x += 2) {
            const std::size_t high = IndexOf(palette, picture.PixelAt(x, y));
            const std::size_t low = x + 1 < picture.Width() ? IndexOf(palette, picture.PixelAt(x + 1, y)) : 0;
            rows.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
    }
    return Png(picture, 4, 3, rows, palette);
}

Bytes EncodePngRgba(const Picture& picture, const std::vector<std::uint8_t>& alpha) {
    // Checked first because the loop advances the alpha iterator once per pixel without looking
    // for its end.
    if (alpha.size() != static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()))
        throw std::invalid_argument("one alpha value per pixel");
    Bytes rows;
    auto a = alpha.begin();
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows.push_back(0);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb c = picture.PixelAt(x, y);
            rows.insert(rows.end(), {c.red, c.green, c.blue, *a++});
        }
    }
    return Png(picture, 8, 6, rows, {});
}

Bytes EncodeGif(const std::vector<Picture>& frames, const std::vector<Rgb>& palette) {
    if (frames.empty())
        throw std::invalid_argument("a GIF needs a frame");
    if (palette.empty() || palette.size() > 256)
        throw std::invalid_argument("a GIF palette has 1 to 256 colours");
    const std::int32_t w = frames.front().Width();
    const std::int32_t h = frames.front().Height();
    for (const Picture& frame : frames)
        if (frame.Width() != w || frame.Height() != h)
            throw std::invalid_argument("GIF frames differ in size");
    // GIF allows no minimum code size below 2, so even one colour gets a table of 4; 5 colours
    // give codeSize 3 and 256 give 8.
    int codeSize = 2;  // the table holds 1 << codeSize colours
    while ((std::size_t{1} << codeSize) < palette.size())
        ++codeSize;
    std::vector<Rgb> table = palette;
    table.resize(std::size_t{1} << codeSize, Rgb{0, 0, 0});

    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(out, static_cast<std::uint32_t>(w));
    PutLe16(out, static_cast<std::uint32_t>(h));
    // The low three bits hold n for a table of 2^(n + 1) colours, hence codeSize - 1: a table of 8
    // gives 0x82.
    out.push_back(static_cast<std::uint8_t>(0x80 | (codeSize - 1)));  // a global colour table
    out.push_back(0);  // background index
    out.push_back(0);  // no aspect ratio
    for (const Rgb& c : table)
        out.insert(out.end(), {c.red, c.green, c.blue});
    for (const Picture& frame : frames) {
        // A single frame needs no delay, so a still picture goes without the control block.
        if (frames.size() > 1) {
            // Graphic control: no disposal, 0.1 s, no transparency.
            out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
            PutLe16(out, 10);
            out.insert(out.end(), {0, 0});
        }
        out.push_back(0x2C);  // image descriptor: the whole screen, no local table
        PutLe16(out, 0);
        PutLe16(out, 0);
        PutLe16(out, static_cast<std::uint32_t>(w));
        PutLe16(out, static_cast<std::uint32_t>(h));
        out.push_back(0);
        PutGifPixels(out, frame, palette, codeSize);
    }
    out.push_back(0x3B);
    return out;
}

// A linear search through the colours found so far keeps first-met order, which fixes each
// colour's index. The count is not limited here; the encoders check it against their own format.
std::vector<Rgb> ColoursOf(const std::vector<Picture>& pictures) {
    std::vector<Rgb> colours;
    for (const Picture& picture : pictures)
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                if (std::find(colours.begin(), colours.end(), picture.PixelAt(x, y)) == colours.end())
                    colours.push_back(picture.PixelAt(x, y));
    return colours;
}

// Starts from 0, zlib's initial CRC value, so one call covers the whole block.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

}  // namespace test_support
