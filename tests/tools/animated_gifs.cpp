/*
 * Writes an animated GIF from a description of its screen, palettes and frames. WriteAnimatedGif
 * puts out the screen header and global table, then for each frame a control block, an image
 * descriptor, an optional local table and the pixels, packed by PutPixels. SolidFrame and
 * PatternFrame make frame descriptions for it, whose other fields a caller can set before writing.
 */
#include "animated_gifs.h"

namespace zelvane::testing {

namespace {

// Low byte first, and only the low 16 bits are kept: 65537 would be stored as 1.
void Put16(Bytes& out, std::int32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A table padded to 2^n entries, with the packed field's size bits.
int PutTable(Bytes& out, const std::vector<Rgb>& palette) {
    // The field value n means 2^(n + 1) entries, hence bits - 1 at the end: 5 colours give bits =
    // 3, a table of 8 and a result of 2. One colour still gets a table of 2.
    int bits = 1;
    while ((std::size_t{1} << bits) < palette.size())
        ++bits;
    for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
        const Rgb c = i < palette.size() ? palette[i] : Rgb{};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }
    return bits - 1;
}

std::vector<std::int32_t> StoredRows(std::int32_t height, bool interlaced) {
    std::vector<std::int32_t> rows;
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // Height 5 gives rows 0, 4, 2, 1, 3.
    const std::int32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

void PutPixels(Bytes& out, const GifFrameSpec& frame) {
    // The size stays 8 however small the palette is, so an index of any byte value can be stored.
    out.push_back(8);  // minimum code size: clear is 256, codes are 9 bits
    Bytes codes;
    unsigned value = 0;
    int count = 0;
    auto put = [&](unsigned code) {
        // At most 7 bits wait here between calls. The first clear code, 256, emits 0x00 and leaves
        // a single 1 bit for the next byte.
        value |= code << count;
        count += 9;
        while (count >= 8) {
            codes.push_back(static_cast<std::uint8_t>(value & 0xFF));
            value >>= 8;
            count -= 8;
        }
    };
    for (const std::int32_t y : StoredRows(frame.height, frame.interlaced))
        for (std::int32_t x = 0; x < frame.width; ++x) {
            put(256);
            // `indices` is laid out top to bottom even for an interlaced frame; only the order of
            // reading changes. It must hold width * height entries.
            put(frame.indices[static_cast<std::size_t>(y * frame.width + x)]);
        }
    put(257);
    if (count > 0)
        codes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

}  // namespace

Bytes WriteAnimatedGif(const GifSpec& spec) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, spec.width);
    Put16(out, spec.height);
    // The table is built aside because its size bits belong in the packed byte, which is written
    // before it.
    Bytes table;
    const int globalBits = spec.palette.empty() ? 0 : PutTable(table, spec.palette);
    out.push_back(static_cast<std::uint8_t>(spec.palette.empty() ? 0 : 0x80 | globalBits));
    out.push_back(static_cast<std::uint8_t>(spec.background));
    out.push_back(0);
    out.insert(out.end(), table.begin(), table.end());
    for (const GifFrameSpec& frame : spec.frames) {
        // A negative index means no transparency; 0 is a valid transparent index.
        const bool transparent = frame.transparent >= 0;
        // Disposal starts at bit 2 and bit 0 flags transparency: disposal 2 with a transparent
        // index gives 2 << 2 | 1 = 9.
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
        // An interlaced frame with 4 local colours gives 0x80 | 1 | 0x40 = 0xC1; with no local
        // palette the global table applies.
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
    // SolidFrame sets the position and sizes `indices`, so the loop only has to overwrite them.
    GifFrameSpec frame = SolidFrame(left, top, width, height, 0);
    // With 5 colours and seed 0, row 0 runs 0, 2, 4, 1 and row 1 starts at 3. `colours` must not
    // be 0, as it is the divisor.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            frame.indices[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>((x * 7 + y * 3 + seed) % colours);
    return frame;
}

}  // namespace zelvane::testing
