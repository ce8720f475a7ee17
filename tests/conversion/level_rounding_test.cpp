#include "level_rounding.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dither.h"

namespace zelvane {
namespace {

// The level whose shown value q x 17 is closest to c, by search.
int ClosestLevel(int c) {
    int best = 0;
    for (int q = 1; q < 16; ++q)
        if (std::abs(c - 17 * q) < std::abs(c - 17 * best))
            best = q;
    return best;
}

TEST(LevelRoundingTest, NearestGivesTheClosestLevelForEveryValue) {
    Picture picture(256, 1);
    for (int c = 0; c < 256; ++c)
        picture.SetPixel(c, 0, {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c)});
    RoundToPanelLevels(picture, LevelRounding::Nearest);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const Rgb p = picture.PixelAt(c, 0);
        EXPECT_EQ(NearestPanelLevel(c), ClosestLevel(c));
        EXPECT_EQ(p.red, ClosestLevel(c) * 17);
        EXPECT_EQ(p.green, ClosestLevel(255 - c) * 17);
        EXPECT_EQ(p.red >> 4, ClosestLevel(c));  // what the encoder stores
    }
    // 0x1F truncates to level 1 but is nearest level 2.
    EXPECT_EQ(NearestPanelLevel(0x1F), 2);
}

TEST(LevelRoundingTest, TruncateLeavesThePictureAlone) {
    Picture picture(2, 1, {0x1F, 0x80, 0xFE});
    RoundToPanelLevels(picture, LevelRounding::Truncate);
    EXPECT_EQ(picture.PixelAt(1, 0), (Rgb{0x1F, 0x80, 0xFE}));
}

// A uniform picture of any value keeps its mean level, c / 17, through each
// dither, to within half a level, and nearest rounding alone is within half too.
TEST(LevelRoundingTest, MeansStayRightWithAndWithoutDithering) {
    for (int c = 0; c < 256; c += 3) {
        SCOPED_TRACE(c);
        for (int method = 0; method < 3; ++method) {
            Picture picture(32, 32, {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c)});
            if (method == 0)
                RoundToPanelLevels(picture, LevelRounding::Nearest);
            else
                DitherToPanelLevels(picture, method == 1 ? DitherMethod::FloydSteinberg : DitherMethod::Ordered);
            double sum = 0;
            for (std::int32_t y = 0; y < 32; ++y)
                for (std::int32_t x = 0; x < 32; ++x)
                    sum += picture.PixelAt(x, y).green >> 4;
            EXPECT_LE(std::abs(sum / 1024.0 - c / 17.0), 0.5) << "method " << method;
        }
    }
}

}  // namespace
}  // namespace zelvane
