#pragma once
// Animated GIFs written byte by byte, with what the shared encoder leaves
// out: frame offsets, local tables, interlacing, and graphic control blocks
// for delay, disposal and a transparent index.

#include <cstdint>
#include <vector>

#include "picture.h"
#include "pattern_pictures.h"

namespace zelvane::testing {

struct GifFrameSpec {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // width x height, rows top first
    int disposal = 0;                   // 0 none, 1 keep, 2 background, 3 previous
    int transparent = -1;               // the transparent index, or none
    int delayCs = 0;
    bool interlaced = false;
    std::vector<Rgb> localPalette;  // none when empty
};

struct GifSpec {
    std::int32_t width = 0, height = 0;
    std::vector<Rgb> palette;  // the global table; none when empty
    int background = 0;
    std::vector<GifFrameSpec> frames;
};

// LZW codes of 9 bits with a clear code before every pixel, so no
// dictionary is built; every frame has a graphic control block.
Bytes WriteAnimatedGif(const GifSpec& spec);

// A frame of one index, or of indices (x * 7 + y * 3 + seed) % colours.
GifFrameSpec SolidFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int index);
GifFrameSpec PatternFrame(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int colours,
                          int seed);

}  // namespace zelvane::testing
