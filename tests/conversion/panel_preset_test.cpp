/*
 * Panel text goes through ParsePanel, and the PanelSpec that comes back is compared with tables
 * written by hand. Three kinds of text are covered: preset names, panels described as
 * WIDTHxHEIGHT:FORMAT, and text that must be refused with std::invalid_argument. The tables repeat
 * sizes, formats and error wording, so a change to any of these has to be made here too.
 */
#include "panel_preset.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zelvane {
namespace {

TEST(PanelPresetTest, EveryPresetHasItsSizeAndFormat) {
    const struct {
        const char* name;
        std::int32_t width, height;
        PanelFormat format;
    } presets[] = {
        {"zelvane", 130, 130, PanelFormat::Rgb444},     {"st7735", 128, 160, PanelFormat::Rgb565},
        {"st7789", 240, 320, PanelFormat::Rgb565},      {"ili9341", 240, 320, PanelFormat::Rgb565},
        {"gc9a01", 240, 240, PanelFormat::Rgb565},      {"ssd1351", 128, 128, PanelFormat::Rgb565},
        {"ssd1331", 96, 64, PanelFormat::Rgb565},       {"ili9488", 320, 480, PanelFormat::Rgb666},
        {"ssd1306", 128, 64, PanelFormat::MonoPages},   {"sh1106", 128, 64, PanelFormat::MonoPages},
        {"pcd8544", 84, 48, PanelFormat::MonoPages},    {"ssd1327", 128, 128, PanelFormat::Gray4},
    };
    // The loop below looks presets up by name and can't notice an extra one; the count does. A new
    // preset needs a row here.
    ASSERT_EQ(PanelPresets().size(), std::size(presets));
    for (const auto& p : presets) {
        SCOPED_TRACE(p.name);
        const PanelSpec spec = ParsePanel(p.name);
        EXPECT_EQ(spec.name, p.name);
        EXPECT_EQ(spec.width, p.width);
        EXPECT_EQ(spec.height, p.height);
        EXPECT_EQ(spec.format, p.format);
        EXPECT_EQ(spec.zlvFile, std::string(p.name) == "zelvane");
        // Names match whatever their case. The row only picks the spelling: the first row parses
        // "ZELVANE" and expects 130, the others parse "St7735" and expect 128.
        EXPECT_EQ(ParsePanel(std::string(p.name) == "zelvane" ? "ZELVANE" : "St7735").width,
                  std::string(p.name) == "zelvane" ? 130 : 128);
    }
    EXPECT_EQ(DefaultPanel(), ParsePanel("zelvane"));
}

TEST(PanelPresetTest, DescribedPanelsReadBackByTheirName) {
    const struct {
        const char* text;
        const char* name;
        std::int32_t width, height;
        PanelFormat format;
    } cases[] = {
        {"200x100:rgb565", "200x100:rgb565", 200, 100, PanelFormat::Rgb565},
        {"1X1:MONO", "1x1:mono", 1, 1, PanelFormat::Mono},
        {"4096x4096:mono-pages", "4096x4096:mono-pages", 4096, 4096, PanelFormat::MonoPages},
        {"0130x130:rgb444", "130x130:rgb444", 130, 130, PanelFormat::Rgb444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PanelSpec spec = ParsePanel(c.text);
        // The name is the normalised text, with lower-case letters and no leading zeros:
        // "0130x130:rgb444" becomes "130x130:rgb444".
        EXPECT_EQ(spec, (PanelSpec{c.name, c.width, c.height, c.format, false}));
        // The normalised name must itself parse to an equal spec, so it can be stored and read
        // back.
        EXPECT_EQ(ParsePanel(spec.name), spec);
    }
}

// The message depends on how far the text can be split. Without an "x" before a ":" the whole text
// is an unknown panel; otherwise the bad size or format is quoted as typed.
TEST(PanelPresetTest, BadPanelsAreRefusedSayingWhy) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"ssd1309", "unknown panel 'ssd1309' (known panels: zelvane, st7735, st7789, ili9341, gc9a01, ssd1351, ssd1331, "
                    "ili9488, ssd1306, sh1106, pcd8544, ssd1327; or WIDTHxHEIGHT:FORMAT, FORMAT one of rgb565, rgb666, "
                    "rgb888, rgb332, rgb444, gray4, mono, mono-pages)"},
        {"", "unknown panel ''"},
        {"128x64", "unknown panel '128x64'"},
        {"128:64xmono", "unknown panel '128:64xmono'"},
        {"0x64:mono", "panel size '0x64': each side is a whole number from 1 to 4096"},
        {"4097x1:mono", "panel size '4097x1'"},
        {"-8x8:mono", "panel size '-8x8'"},
        {"+8x8:mono", "panel size '+8x8'"},
        {"8x:mono", "panel size '8x'"},
        {"99999999999x8:mono", "panel size '99999999999x8'"},
        {"8x8:RGB555", "unknown panel format 'RGB555' (rgb565, rgb666, rgb888, rgb332, rgb444, gray4, mono, mono-pages)"},
        {"8x8:", "unknown panel format ''"},
        {"8x8:zlv", "unknown panel format 'zlv'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParsePanel(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // rfind from position 0 can match only at the start, so a row may give just the
            // beginning of a long message.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace zelvane
