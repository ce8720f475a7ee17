/*
 * Snaps a picture's channels in place to the values their nearest levels stand for. Each channel
 * gets its own 256-entry table before the pixel loop, so a pixel costs three lookups and no
 * division.
 */
#include "level_rounding.h"

#include <array>
#include <cstdint>

namespace zelvane {

namespace {

using ShownTable = std::array<std::uint8_t, 256>;

// With top 31, c = 100 gives level (6200 + 255) / 510 = 12, stored as (6120 + 31) / 62 = 99. A top
// of 0 would divide by zero in LevelValue.
ShownTable NearestValues(int top) {
    ShownTable table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<std::uint8_t>(LevelValue(NearestLevel(c, top), top));
    return table;
}

}  // namespace

void RoundToPanelLevels(Picture& picture, LevelRounding rounding) { RoundToLevels(picture, rounding, ChannelLevels{}); }

void RoundToLevels(Picture& picture, LevelRounding rounding, const ChannelLevels& levels) {
    if (rounding == LevelRounding::Truncate)
        return;
    const ShownTable red = NearestValues(levels.top[0]);
    const ShownTable green = NearestValues(levels.top[1]);
    const ShownTable blue = NearestValues(levels.top[2]);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            row[x] = {red[row[x].red], green[row[x].green], blue[row[x].blue]};
    }
}

}  // namespace zelvane
