#include "panel_test_card.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "panel_preset.h"
#include "picture_match.h"
#include "test_card.h"

namespace zelvane {
namespace {

using test_support::SamePicture;

Picture CardOf(const PanelSpec& panel) { return MakeTestCardForPanel(panel.width, panel.height, panel.format); }

TEST(PanelTestCardTest, EveryPresetsCardFillsItsPanel) {
    for (const PanelSpec& panel : PanelPresets()) {
        SCOPED_TRACE(panel.name);
        const Picture card = CardOf(panel);
        EXPECT_EQ(card.Width(), panel.width);
        EXPECT_EQ(card.Height(), panel.height);
    }
}

TEST(PanelTestCardTest, TheZelvanePanelKeepsTodaysCard) {
    EXPECT_TRUE(SamePicture(CardOf(DefaultPanel()), MakePanelTestCard()));
}

// The marks that tell the turns apart sit where the card's comment puts them.
TEST(PanelTestCardTest, MarksSitInTheirCorners) {
    const struct {
        const char* panel;
        Rgb corner;  // the square in the bottom-right corner
    } cases[] = {
        {"st7735", {0xFF, 0, 0}}, {"ili9488", {0xFF, 0, 0}}, {"ssd1306", {0xFF, 0xFF, 0xFF}}, {"pcd8544", {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        const PanelSpec panel = ParsePanel(c.panel);
        const Picture card = CardOf(panel);
        const std::int32_t unit = std::max(1, std::min(panel.width, panel.height) / 32);
        const std::int32_t square = std::max(2, std::min(panel.width, panel.height) / 10);
        EXPECT_EQ(card.PixelAt(panel.width - 2, panel.height - 2), c.corner);
        EXPECT_EQ(card.PixelAt(panel.width - 1 - square, panel.height - 1 - square), c.corner);
        // The "F": its stem and top bar, and the gap right of its middle bar.
        const Rgb white{0xFF, 0xFF, 0xFF};
        EXPECT_EQ(card.PixelAt(unit + 1, unit + 1 + 4 * unit), white);
        EXPECT_EQ(card.PixelAt(unit + 1 + 3 * unit, unit + 1), white);
        EXPECT_NE(card.PixelAt(unit + 1 + 3 * unit, unit + 1 + 2 * unit), white);
        // Nothing like the "F" in the top-right corner.
        EXPECT_NE(card.PixelAt(panel.width - 2 - unit, unit + 1 + 4 * unit), white);
    }
}

// A grey format's card is on the format's levels, so the panel shows it exactly.
TEST(PanelTestCardTest, Gray4CardIsOnItsLevels) {
    const PanelSpec panel = ParsePanel("ssd1327");
    const Picture card = CardOf(panel);
    const PanelLayout layout{panel.format, panel.width, panel.height};
    EXPECT_TRUE(SamePicture(ShownByPanelData(PackPanelPicture(card, panel.format), layout), card));
}

TEST(PanelTestCardTest, AnySizeAndFormatGivesACard) {
    const std::int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {33, 17}, {130, 130}, {4096, 2}};
    for (const PanelFormatInfo& info : AllPanelFormats())
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(info.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const Picture card = MakeTestCardForPanel(size[0], size[1], info.format);
            EXPECT_EQ(card.Width(), size[0]);
            EXPECT_EQ(card.Height(), size[1]);
        }
    EXPECT_TRUE(MakeTestCardForPanel(0, 5, PanelFormat::Mono).IsEmpty());
    EXPECT_THROW(MakeTestCardForPanel(4097, 1, PanelFormat::Rgb565), std::invalid_argument);
    EXPECT_THROW(MakeTestCardForPanel(1, -1, PanelFormat::Rgb565), std::invalid_argument);
}

}  // namespace
}  // namespace zelvane
