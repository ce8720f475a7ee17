#include "dither.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "level_rounding.h"

namespace zelvane {

namespace {

// Returns a reference, so assigning through it changes the picture itself.
std::uint8_t& Channel(Rgb& pixel, int c) { return c == 0 ? pixel.red : c == 1 ? pixel.green : pixel.blue; }

// The classic recursive 8 x 8 Bayer index matrix, 0 ... 63.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Level floor(c x top / 255 + t) with the threshold t = (2b + 1) / 128 in
// (0, 1), exactly in integers: floor((128 c top + 255 (2b + 1)) / (128 x 255)).
// For 16 levels that is floor((128 c + 17 (2b + 1)) / (128 x 17)).
void DitherOrdered(Picture& picture, const ChannelLevels& levels) {
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const int bias = 255 * (2 * kBayer[y % 8][x % 8] + 1);
            for (int c = 0; c < 3; ++c) {
                const int top = levels.top[c];
                std::uint8_t& value = Channel(row[x], c);
                const int level = std::min(top, (128 * value * top + bias) / (128 * 255));
                value = static_cast<std::uint8_t>(LevelValue(level, top));
            }
        }
    }
}

// Errors are kept in sixteenths of a channel unit so the 7/3/5/1 shares are exact.
// The level nearest `wanted` sixteenths, wanted x top / (16 x 255) rounded
// (for 16 levels (wanted + 136) / 272), truncated toward zero as before.
void DitherFloydSteinberg(Picture& picture, const ChannelLevels& levels) {
    const std::int32_t width = picture.Width();
    const std::size_t values = static_cast<std::size_t>(width + 2) * 3;  // one guard column each side
    std::vector<int> current(values, 0), next(values, 0);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        std::fill(next.begin(), next.end(), 0);
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int top = levels.top[c];
                std::uint8_t& value = Channel(row[x], c);
                const std::size_t at = static_cast<std::size_t>(x + 1) * 3 + c;
                const int wanted = value * 16 + current[at];  // sixteenths
                const int level = std::clamp((wanted * top + 8 * 255) / (16 * 255), 0, top);
                value = static_cast<std::uint8_t>(LevelValue(level, top));
                const int error = wanted - value * 16;
                current[at + 3] += error * 7 / 16;
                next[at - 3] += error * 3 / 16;
                next[at] += error * 5 / 16;
                next[at + 3] += error - error * 7 / 16 - error * 3 / 16 - error * 5 / 16;
            }
        }
        std::swap(current, next);
    }
}

}  // namespace

void DitherToPanelLevels(Picture& picture, DitherMethod method) { DitherToLevels(picture, method, ChannelLevels{}); }

void DitherToLevels(Picture& picture, DitherMethod method, const ChannelLevels& levels) {
    switch (method) {
    case DitherMethod::None:
        return;
    case DitherMethod::FloydSteinberg:
        DitherFloydSteinberg(picture, levels);
        return;
    case DitherMethod::Ordered:
        DitherOrdered(picture, levels);
        return;
    }
}

}  // namespace zelvane
