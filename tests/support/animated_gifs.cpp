/*
 * Builds a GIF89a file in memory from a plain description of its frames. WriteAnimatedGif writes
 * the screen header and global table, then for each frame a graphic control block, an image
 * descriptor, an optional local table and the pixel codes, and last the trailer. SolidFrame and
 * PatternFrame make frames to put in that description.
 */
#include "animated_gifs.h"

namespace zelvane::testing {

namespace {

// Low byte first, as GIF stores its numbers; 300 becomes 0x2C 0x01. Bits above the low 16 are
// dropped.
void Put16(Bytes& out, std::int32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A table padded to 2^n entries, with the packed field's size bits.
int PutTable(Bytes& out, const std::vector<Rgb>& palette) {
    // Starts at 1 because the smallest GIF table has two entries. Five colours give 3 bits: eight
    // entries, the last three filled with Rgb{}, and a returned size field of 2. The field has
    // three bits, so a palette may hold at most 256 colours.
    int bits = 1;
    while ((std::size_t{1} << bits) < palette.size())
        ++bits;
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
        const Rgb c = i < palette.size() ? palette[i] : Rgb{};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }
    return bits - 1;
}

void PutPixels(Bytes& out, const GifFrameSpec& frame) {
    std::vector<std::uint8_t> stored;
    // Rows go out in stored order, which differs from top-first order when interlaced. The indices
    // must hold width * height values.
    for (const std::int32_t y : test_support::GifStoredRows(frame.height, frame.interlaced))
        for (std::int32_t x = 0; x < frame.width; ++x)
            stored.push_back(frame.indices[static_cast<std::size_t>(y * frame.width + x)]);
    test_support::PutGifIndices(out, stored);  // minimum code size 8: clear is 256, codes are 9 bits
}

}  // namespace

Bytes WriteAnimatedGif(const GifSpec& spec) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, spec.width);
    Put16(out, spec.height);
    // Built aside because the packed byte, which needs the table's size, comes before the table in
    // the file.
    Bytes table;
    const int globalBits = spec.palette.empty() ? 0 : PutTable(table, spec.palette);
    out.push_back(static_cast<std::uint8_t>(spec.palette.empty() ? 0 : 0x80 | globalBits));
    out.push_back(static_cast<std::uint8_t>(spec.background));
    out.push_back(0);
    out.insert(out.end(), table.begin(), table.end());
    for (const GifFrameSpec& frame : spec.frames) {
        const bool transparent = frame.transparent >= 0;
        // The block's packed byte: disposal from bit 2 up, the transparency flag in bit 0.
        // Disposal 2 with a transparent index gives 0x09. Without the flag, the index byte written
        // below is 0 and has no meaning.
        out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(frame.disposal << 2 | (transparent ? 1 : 0))});
        Put16(out, frame.delayCs);
        out.push_back(static_cast<std::uint8_t>(transparent ? frame.transparent : 0));
        out.push_back(0);
        out.push_back(0x2C);
        Put16(out, frame.left);
        Put16(out, frame.top);
        Put16(out, frame.width);
        Put16(out, frame.height);
        Bytes local;
        const int localBits = frame.localPalette.empty() ? 0 : PutTable(local, frame.localPalette);
        // 0x80 announces a local table and 0x40 interlacing. Two local colours in an interlaced
        // frame give 0xC0, as their size field is 0.
        out.push_back(static_cast<std::uint8_t>((frame.localPalette.empty() ? 0 : 0x80 | localBits) |
                                                (frame.interlaced ? 0x40 : 0)));
        out.insert(out.end(), local.begin(), local.end());
        PutPixels(out, frame);
    }
    out.push_back(0x3B);
    return out;
}

GifFrameSpec SolidFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int index) {
    GifFrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices.assign(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(index));
    return frame;
}

GifFrameSpec PatternFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int colours,
                          int seed) {
    // Starts from a solid frame to get the index array at its full size. With 4 colours and seed
    // 0, the pixel at x 2, y 1 gets 17 % 4 = 1.
    GifFrameSpec frame = SolidFrame(left, top, width, height, 0);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            frame.indices[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>((x * 7 + y * 3 + seed) % colours);
    return frame;
}

}  // namespace zelvane::testing
