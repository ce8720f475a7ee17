/*
 * Samples the generated 130 x 130 test card at fixed places: colour ramps, solid patches and a
 * stripe of alternating columns. It also checks that the card has no symmetry that could hide a
 * wrongly turned panel. The last test draws text into small pictures to check glyph shape, scale,
 * width, clipping and refusal of unknown characters.
 */
#include "test_card.h"

#include <gtest/gtest.h>

#include <set>

#include "pixel_font.h"

namespace zelvane {
namespace {

// The 16 panel levels are shown as 0, 17, 34 up to 255, which are exactly the multiples of 17 that
// fit in a byte.
bool IsLevel(std::uint8_t c) { return c % 17 == 0; }

TEST(TestCardTest, HoldsOnlyPanelLevelsAndEveryRampStep) {
    const Picture card = MakePanelTestCard();
    ASSERT_EQ(card.Width(), 130);
    ASSERT_EQ(card.Height(), 130);
    for (std::int32_t y = 0; y < 130; ++y)
        for (std::int32_t x = 0; x < 130; ++x) {
            const Rgb p = card.PixelAt(x, y);
            ASSERT_TRUE(IsLevel(p.red) && IsLevel(p.green) && IsLevel(p.blue)) << x << "," << y;
        }
    // The middle of each 8-pixel step of the red, green, blue and grey rows.
    for (int q = 0; q < 16; ++q) {
        SCOPED_TRACE(q);
        const std::uint8_t v = static_cast<std::uint8_t>(q * 17);
        // The ramps start after a one-pixel margin, so step q spans x = 1 + 8q to 8 + 8q. The
        // last, q = 15, is sampled at 125.
        const std::int32_t x = 1 + 8 * q + 4;
        EXPECT_EQ(card.PixelAt(x, 16), (Rgb{v, 0, 0}));
        EXPECT_EQ(card.PixelAt(x, 23), (Rgb{0, v, 0}));
        EXPECT_EQ(card.PixelAt(x, 30), (Rgb{0, 0, v}));
        EXPECT_EQ(card.PixelAt(x, 37), (Rgb{v, v, v}));
    }
}

TEST(TestCardTest, PatchesAndPairStripe) {
    const Picture card = MakePanelTestCard();
    const Rgb patches[8] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {0, 255, 255},
                            {255, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(card.PixelAt(1 + 32 * (i % 4) + 1, 49 + 21 * (i / 4) + 1), patches[i]) << i;
    for (std::int32_t x = 1; x < 129; ++x)
        for (std::int32_t y = 98; y < 106; ++y)
            ASSERT_EQ(card.PixelAt(x, y), x % 2 == 0 ? (Rgb{255, 0, 0}) : (Rgb{0, 0, 255})) << x << "," << y;
}

// No mirror image or rotation of the card is the card, so each shows on a panel.
TEST(TestCardTest, EveryTurnAndFlipDiffers) {
    const Picture card = MakePanelTestCard();
    // Tells whether the card changes under a map that gives, for each shown pixel (x, y), the card
    // pixel (sx, sy) it is taken from. One mismatch is enough. The card must be square for the
    // maps that exchange x and y to stay in range.
    auto differs = [&](auto map) {
        for (std::int32_t y = 0; y < 130; ++y)
            for (std::int32_t x = 0; x < 130; ++x) {
                std::int32_t sx = 0, sy = 0;
                map(x, y, sx, sy);
                if (card.PixelAt(sx, sy) != card.PixelAt(x, y))
                    return true;
            }
        return false;
    };
    const std::int32_t e = 129;
    // These seven maps and the identity are all the symmetries of a square: two flips, a half
    // turn, two diagonal mirrors and two quarter turns.
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = e - x, sy = y; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = x, sy = e - y; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = e - x, sy = e - y; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = y, sy = x; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = e - y, sy = x; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = y, sy = e - x; }));
    EXPECT_TRUE(differs([&](auto x, auto y, auto& sx, auto& sy) { sx = e - y, sy = e - x; }));
}

TEST(PixelFontTest, DrawsGlyphsAtScaleAndRefusesUnknownCharacters) {
    Picture picture(8, 10);
    DrawText(picture, 1, 0, "l", {255, 255, 255}, 2);  // 'L' at 2x: a column and a foot
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            // The glyph is 3 x 5 cells, so at 2x it fills x 1 to 6 and y 0 to 9: the column is x 1
            // and 2, the foot y 8 and 9.
            const bool ink = x >= 1 && x < 7 && (x < 3 || y >= 8);
            ASSERT_EQ(picture.PixelAt(x, y), ink ? (Rgb{255, 255, 255}) : Rgb{}) << x << "," << y;
        }
    // Two glyphs of 3 cells and a gap of 1 make 7 cells, or 14 pixels at 2x; no gap is counted
    // after the last glyph.
    EXPECT_EQ(TextWidth("AB", 2), 14);
    EXPECT_EQ(TextWidth(""), 0);
    Picture untouched(8, 8);
    // The known 'A' comes before the unknown '~', so the text has to be checked before drawing
    // starts for the picture to stay black.
    EXPECT_THROW(DrawText(untouched, 0, 0, "A~", {255, 0, 0}), std::invalid_argument);
    EXPECT_EQ(untouched.PixelAt(1, 0), Rgb{});
    DrawText(untouched, 6, 6, "W", {255, 0, 0});  // clipped, not out of bounds
    EXPECT_EQ(untouched.PixelAt(6, 6), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace zelvane
