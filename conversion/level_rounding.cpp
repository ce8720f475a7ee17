/*
 * Rounds a picture's channels in place through a 256-entry table, which is built once, on the
 * first call that does not truncate.
 */
#include "level_rounding.h"

#include <array>
#include <cstdint>

namespace zelvane {

void RoundToPanelLevels(Picture& picture, LevelRounding rounding) {
    if (rounding == LevelRounding::Truncate)
        return;
    static const auto shown = [] {
        std::array<std::uint8_t, 256> table{};
        // For c = 100 the level is (3000 + 255) / 510 = 6, stored as 102.
        for (int c = 0; c < 256; ++c)
            table[c] = static_cast<std::uint8_t>(NearestPanelLevel(c) * 17);
        return table;
    }();
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            row[x] = {shown[row[x].red], shown[row[x].green], shown[row[x].blue]};
    }
}

}  // namespace zelvane
