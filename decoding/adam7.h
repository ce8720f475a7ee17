#pragma once
// PNG's Adam7 interlacing: where each of the seven passes starts and how far
// it steps, for the two PNG readers.

#include <cstdint>

namespace zelvane {

struct Adam7Pass {
    std::int32_t x0, y0, dx, dy;  // first column and row, column and row step
};

inline constexpr Adam7Pass kAdam7Passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// How many of a side's `side` pixels a pass holds, starting at `start`.
constexpr std::int32_t Adam7PassSide(std::int32_t side, std::int32_t start, std::int32_t step) {
    return side > start ? (side - start + step - 1) / step : 0;
}

// True when the pass holds pixels of row y of a picture `width` wide.
constexpr bool Adam7RowInPass(const Adam7Pass& pass, std::int32_t y, std::int32_t width) {
    return width > pass.x0 && y >= pass.y0 && (y - pass.y0) % pass.dy == 0;
}

}  // namespace zelvane
