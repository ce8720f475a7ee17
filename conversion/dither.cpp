/*
 * Rounds each channel of a picture, in place, to one of the sixteen multiples of 17.
 * DitherToPanelLevels picks the method: error diffusion carries the rounding error on to pixels
 * not yet visited, so its visiting order matters, while the ordered method decides each pixel from
 * its position and value alone. Nothing is kept between calls.
 */
#include "dither.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelvane {

namespace {

constexpr int kLevelStep = 17;  // 255 / 15: the channel value of one level
constexpr int kTopLevel = 15;

// Returns a reference, so assigning through it changes the picture itself.
std::uint8_t& Channel(Rgb& pixel, int c) { return c == 0 ? pixel.red : c == 1 ? pixel.green : pixel.blue; }

// The classic recursive 8 x 8 Bayer index matrix, 0 ... 63.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Level floor(c / 17 + t) with the threshold t = (2b + 1) / 128 in (0, 1),
// exactly in integers: floor((128 c + 17 (2b + 1)) / (128 x 17)).
void DitherOrdered(Picture& picture) {
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            // Runs from 17 to 2159, below one level (128 x 17 = 2176), so a value already on a
            // level stays there. For 100, index 0 gives 12817 / 2176 = 5 and index 63 gives 14959
            // / 2176 = 6.
            const int bias = kLevelStep * (2 * kBayer[y % 8][x % 8] + 1);
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& value = Channel(row[x], c);
                const int level = std::min(kTopLevel, (128 * value + bias) / (128 * kLevelStep));
                value = static_cast<std::uint8_t>(level * kLevelStep);
            }
        }
    }
}

// Errors are kept in sixteenths of a channel unit so the 7/3/5/1 shares are exact.
void DitherFloydSteinberg(Picture& picture) {
    const std::int32_t width = picture.Width();
    // The guards let the first and last pixel write to both neighbours without a bounds test. What
    // lands there is never read.
    const std::size_t values = static_cast<std::size_t>(width + 2) * 3;  // one guard column each side
    std::vector<int> current(values, 0), next(values, 0);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        // After the swap this holds the finished row's errors, which must not be added again.
        std::fill(next.begin(), next.end(), 0);
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& value = Channel(row[x], c);
                const std::size_t at = static_cast<std::size_t>(x + 1) * 3 + c;
                const int wanted = value * 16 + current[at];  // sixteenths
                // Adding half a level rounds to the nearest; the clamp catches carried errors that
                // push past either end. For 100 with nothing carried: (1600 + 136) / 272 = 6, so
                // 102 is stored and the error is 1600 - 1632 = -32.
                const int level = std::clamp((wanted + 8 * kLevelStep) / (16 * kLevelStep), 0, kTopLevel);
                value = static_cast<std::uint8_t>(level * kLevelStep);
                const int error = wanted - level * kLevelStep * 16;
                current[at + 3] += error * 7 / 16;
                next[at - 3] += error * 3 / 16;
                next[at] += error * 5 / 16;
                // The rest, not error / 16, so what the divisions cut off isn't lost. -32 splits
                // into -14, -6, -10 and -2; 5 splits into 2, 0, 1 and 2.
                next[at + 3] += error - error * 7 / 16 - error * 3 / 16 - error * 5 / 16;
            }
        }
        // The errors gathered for the row below become the current ones. Those of the last row are
        // dropped.
        std::swap(current, next);
    }
}

}  // namespace

void DitherToPanelLevels(Picture& picture, DitherMethod method) {
    switch (method) {
    case DitherMethod::None:
        return;
    case DitherMethod::FloydSteinberg:
        DitherFloydSteinberg(picture);
        return;
    case DitherMethod::Ordered:
        DitherOrdered(picture);
        return;
    }
}

}  // namespace zelvane
