// Any panel's data from a picture: the size rule for panels that are not
// square, --stretch and --fill, every preset's size, the zelvane panel's
// .zlv as the .zlv route makes it, the faults made up for, and the outputs.
#include "panel_converter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "frame_converter.h"
#include "lcd_bitmap_file.h"
#include "orientation.h"
#include "panel_format_faults.h"
#include "output_formats.h"
#include "panel_test_card.h"
#include "panel_wiring_sheet.h"
#include "picture_converter.h"
#include "png_writer.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows made as they are read, each pixel from its position, so a large
// source takes no memory; a row at failAt throws, as a cut file's would.
class PatternReader final : public PictureReader, public RowSource {
public:
    PatternReader(std::int32_t width, std::int32_t height, std::int32_t failAt = -1)
        : m_width(width), m_height(height), m_failAt(failAt) {}
    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return orientation; }
    RowSource& Decode(std::int32_t, std::int32_t) override { return *this; }
    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (y == m_failAt)
            throw ConversionError("cut short");
        for (std::int32_t x = 0; x < m_width; ++x)
            pixels[x] = {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x ^ y)};
    }
    Orientation orientation = Orientation::Normal;

private:
    std::int32_t m_width, m_height, m_failAt;
};

// A reader over a picture in memory.
class PictureHeld final : public PictureReader {
public:
    explicit PictureHeld(Picture picture) : m_picture(std::move(picture)), m_rows(m_picture) {}
    std::int32_t SourceWidth() const override { return m_picture.Width(); }
    std::int32_t SourceHeight() const override { return m_picture.Height(); }
    RowSource& Decode(std::int32_t, std::int32_t) override { return m_rows; }

private:
    Picture m_picture;
    PictureRowSource m_rows;
};

PanelConvertOptions For(const std::string& panel) {
    PanelConvertOptions options;
    options.panel = ParsePanel(panel);
    return options;
}

// Columns of one colour each: red x * 16, so a column shows where it came from.
Picture Columns(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 0x55});
    return picture;
}

// The seed's rule with the panel's sides in place of 130: the width's step
// first, truncating; the whole panel for --stretch and --fill.
TEST(PanelConverterTest, FitStretchAndFillOnPanelsThatAreNotSquare) {
    const struct {
        const char* panel;
        std::int32_t width, height;
        PanelFit fit;
        std::int32_t expectWidth, expectHeight;
    } cases[] = {
        {"st7735", 640, 480, PanelFit::Fit, 128, 96},
        {"st7735", 480, 640, PanelFit::Fit, 120, 160},  // 128 x 170 first, then the height's step
        {"st7735", 100, 50, PanelFit::Fit, 100, 50},    // within the panel: its own size
        {"st7735", 640, 480, PanelFit::Stretch, 128, 160},
        {"st7735", 640, 480, PanelFit::Fill, 128, 160},
        {"ssd1331", 1000, 3, PanelFit::Fit, 96, 3},     // the rule's 0: the source's 3 rows fit
        {"ssd1331", 1000, 70, PanelFit::Fit, 96, 6},
        {"ssd1331", 3000, 70, PanelFit::Fit, 96, 2},
        {"ssd1331", 10000, 65, PanelFit::Fit, 96, 1},   // 0, and 65 rows do not fit: 1
        {"ssd1331", 30, 2000, PanelFit::Fill, 96, 64},
        {"st7735", 60000, 2, PanelFit::Fill, 128, 160},  // a strip: its centre enlarged
        {"ili9488", 6000, 4000, PanelFit::Fit, 320, 213},
        {"ili9488", 4000, 6000, PanelFit::Fit, 320, 480},
        {"200x50:rgb565", 400, 400, PanelFit::Fit, 50, 50},
        {"200x50:rgb565", 400, 400, PanelFit::Fill, 200, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " fit " +
                     std::to_string(static_cast<int>(c.fit)));
        PanelConvertOptions options = For(c.panel);
        options.convert.stretchToFit = c.fit == PanelFit::Stretch;
        options.fill = c.fit == PanelFit::Fill;
        PatternReader reader(c.width, c.height);
        const PanelPicture out = ConvertForPanel(reader, options);
        EXPECT_EQ(out.layout.width, c.expectWidth);
        EXPECT_EQ(out.layout.height, c.expectHeight);
        EXPECT_EQ(out.data.size(), PanelDataBytes(out.layout));
        const CopySize size = PanelPictureSize(c.width, c.height, options);
        EXPECT_EQ(size.width, c.expectWidth);
        EXPECT_EQ(size.height, c.expectHeight);
    }
}

// Every preset at its own size for a photo that overflows it, and the fitted
// size for a wide one; the data is as long as its format makes that size.
TEST(PanelConverterTest, EveryPresetsOutputSize) {
    for (const PanelSpec& preset : PanelPresets()) {
        SCOPED_TRACE(preset.name);
        PanelConvertOptions options;
        options.panel = preset;
        options.convert.stretchToFit = 1;
        PatternReader large(1600, 1200);
        const PanelPicture whole = ConvertForPanel(large, options);
        EXPECT_EQ(whole.layout.width, preset.width);
        EXPECT_EQ(whole.layout.height, preset.height);
        EXPECT_EQ(whole.data.size(), preset.zlvFile ? 3 + PanelDataBytes(whole.layout) : PanelDataBytes(whole.layout));
        options.convert.stretchToFit = 0;
        PatternReader wide(1600, 400);
        const PanelPicture fitted = ConvertForPanel(wide, options);
        EXPECT_EQ(fitted.layout.width, preset.width);
        EXPECT_EQ(fitted.layout.height, 400 * preset.width / 1600);
    }
}

// --fill cuts the overflow, centred: an 8 x 2 picture on a 2 x 2 panel keeps
// columns 3 and 4, a 2 x 8 one rows 3 and 4, exactly (nothing to resize).
TEST(PanelConverterTest, FillKeepsTheCentreExactly) {
    PanelConvertOptions options = For("2x2:rgb888");
    options.fill = true;
    PictureHeld wide(Columns(8, 2));
    EXPECT_EQ(ConvertForPanel(wide, options).data,
              (Bytes{0x30, 0x00, 0x55, 0x40, 0x00, 0x55, /**/ 0x30, 0x10, 0x55, 0x40, 0x10, 0x55}));
    PictureHeld tall(Columns(2, 8));
    EXPECT_EQ(ConvertForPanel(tall, options).data,
              (Bytes{0x00, 0x30, 0x55, 0x10, 0x30, 0x55, /**/ 0x00, 0x40, 0x55, 0x10, 0x40, 0x55}));
    // Turned a quarter first, the tall picture stands wide: its rows become
    // columns, the centre ones kept, the turn's order kept.
    options.convert.turn.rotation = Rotation::Clockwise90;
    PictureHeld turned(Columns(2, 8));
    EXPECT_EQ(ConvertForPanel(turned, options).data,
              (Bytes{0x00, 0x40, 0x55, 0x00, 0x30, 0x55, /**/ 0x10, 0x40, 0x55, 0x10, 0x30, 0x55}));
}

// The picture's stored orientation applies before the fill's cut, as before the size rule.
TEST(PanelConverterTest, FillCutsThePictureAsItStandsUpright) {
    PanelConvertOptions options = For("st7735");
    options.fill = true;
    PatternReader stored(600, 300);
    stored.orientation = Orientation::Rotate90;
    const PanelPicture out = ConvertForPanel(stored, options);
    EXPECT_EQ(out.layout.width, 128);
    EXPECT_EQ(out.layout.height, 160);
    options.convert.orientation = OrientationUse::KeepStored;
    PatternReader kept(600, 300);
    kept.orientation = Orientation::Rotate90;
    EXPECT_NE(ConvertForPanel(kept, options).data, out.data);
}

// Every row is read, those beyond the part kept too: a file cut short there
// is refused, as the fitted route refuses it.
TEST(PanelConverterTest, FillReadsTheRowsBeyondItsCut) {
    PanelConvertOptions options = For("ssd1306");
    options.fill = true;
    PatternReader cut(200, 400, 390);
    EXPECT_THROW(ConvertForPanel(cut, options), ConversionError);
    PatternReader whole(200, 400);
    EXPECT_NO_THROW(ConvertForPanel(whole, options));
}

// The zelvane panel is the .zlv route, byte for byte, whatever the options.
TEST(PanelConverterTest, ZelvaneIsTodaysZlv) {
    const struct {
        int stretch, twoBytes;
        DitherMethod dither;
        const char* fix;
    } cases[] = {
        {0, 0, DitherMethod::None, ""},
        {1, 1, DitherMethod::FloydSteinberg, "bytes,mirrored"},
        {0, 1, DitherMethod::Ordered, "inverted"},
    };
    for (const auto& c : cases) {
        PanelConvertOptions options;
        options.convert.stretchToFit = c.stretch;
        options.convert.twoBytesPerPixel = c.twoBytes;
        options.convert.dither = c.dither;
        options.convert.turn.rotation = Rotation::Clockwise270;
        if (*c.fix)
            options.convert.panelFix = ParsePanelFaults(c.fix);
        PatternReader a(333, 517), b(333, 517);
        const PanelPicture panel = ConvertForPanel(a, options);
        const ConvertedPicture zlv = ConvertPicture(b, options.convert);
        EXPECT_EQ(panel.data, zlv.zlv);
        EXPECT_EQ(panel.layout.width, zlv.width);
        EXPECT_EQ(panel.layout.height, zlv.height);
        EXPECT_TRUE(panel.IsZlvFile());
    }
    PanelConvertOptions filled;
    filled.fill = true;
    PatternReader photo(640, 480);
    const PanelPicture card = ConvertForPanel(photo, filled);
    EXPECT_EQ(Bytes(card.data.begin(), card.data.begin() + 3), (Bytes{2, 130, 130}));
}

// The data made with --panel-fix is what the faulty panel shows right: the
// PNG through those faults is the PNG of the plain data.
TEST(PanelConverterTest, FixedDataShowsRightOnTheFaultyPanel) {
    const struct {
        const char* panel;
        const char* fix;
    } cases[] = {
        {"st7789", "bytes,red-blue,mirrored"}, {"ili9488", "red-blue,inverted"}, {"ssd1306", "inverted,upside-down"},
        {"ssd1327", "mirrored,inverted"},     {"9x5:rgb444", "nibbles,pairs"},   {"zelvane", "inverted,bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        PanelConvertOptions options = For(c.panel);
        PatternReader a(301, 203), b(301, 203);
        const PanelPicture plain = ConvertForPanel(a, options);
        options.convert.panelFix = ParsePanelFaults(c.fix);
        const PanelPicture fixed = ConvertForPanel(b, options);
        EXPECT_NE(fixed.data, plain.data);
        EXPECT_EQ(PanelPng(fixed, options.convert.panelFix), PanelPng(plain));
        EXPECT_EQ(PanelPng(plain), EncodePng(ShownOnPanel(plain)));
    }
}

TEST(PanelConverterTest, OptionsAPanelCannotTakeAreRefusedSayingWhy) {
    const struct {
        const char* panel;
        int stretch, twoBytes;
        bool fill;
        const char* fix;
        const char* message;
    } cases[] = {
        {"st7735", 1, 0, true, "", "--fill and --stretch cannot be used together"},
        {"st7735", 0, 1, false, "", "--two-bytes serves the 12-bit panels only (zelvane and rgb444), not st7735"},
        {"ssd1306", 0, 0, false, "mirrored,red-blue",
         "'red-blue' cannot happen to a mono-pages panel: it shows grey only, no red or blue"},
        {"ili9488", 0, 0, false, "bytes",
         "'bytes' cannot happen to a rgb666 panel: it swaps the two bytes of a 16-bit pixel, and rgb666 pixels are 24 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PanelConvertOptions options = For(c.panel);
        options.convert.stretchToFit = c.stretch;
        options.convert.twoBytesPerPixel = c.twoBytes;
        options.fill = c.fill;
        if (*c.fix)
            options.convert.panelFix = ParsePanelFaults(c.fix);
        PatternReader reader(10, 10);
        try {
            ConvertForPanel(reader, options);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_THROW(PanelTestCard(options), std::invalid_argument);
    }
}

// --two-bytes on a raw 12-bit panel: an even width, then two bytes a pixel.
TEST(PanelConverterTest, TwoBytesOnARawRgb444Panel) {
    PanelConvertOptions options = For("99x40:rgb444");
    options.convert.twoBytesPerPixel = 1;
    PatternReader reader(990, 400);
    const PanelPicture out = ConvertForPanel(reader, options);
    EXPECT_EQ(out.layout.width, 98);
    EXPECT_TRUE(out.widthAdjusted);
    EXPECT_EQ(out.data.size(), 98u * 2 * 40);
}

// A composed frame is a still without orientation.
TEST(PanelConverterTest, FramesConvertAsStills) {
    const Picture canvas = Columns(16, 9);
    for (const char* panel : {"gc9a01", "pcd8544", "zelvane"}) {
        SCOPED_TRACE(panel);
        PanelConvertOptions options = For(panel);
        options.convert.dither = DitherMethod::FloydSteinberg;
        PictureHeld still(canvas);
        EXPECT_EQ(ConvertCanvasForPanel(canvas, options).data, ConvertForPanel(still, options).data);
    }
}

// Every preset's card fills its panel; turned a quarter on a panel that is
// not square it is drawn across the panel's other way, so it still fills it.
TEST(PanelConverterTest, TestCardFillsEveryPanelAndTurnsWithIt) {
    for (const PanelSpec& preset : PanelPresets()) {
        SCOPED_TRACE(preset.name);
        PanelConvertOptions options;
        options.panel = preset;
        const PanelPicture card = PanelTestCard(options);
        EXPECT_EQ(card.layout.width, preset.width);
        EXPECT_EQ(card.layout.height, preset.height);
        if (preset.zlvFile) {
            EXPECT_EQ(card.data, ConvertTestCard(options.convert).zlv);
        }
    }
    PanelConvertOptions options = For("st7735");
    options.convert.turn.rotation = Rotation::Clockwise90;
    options.convert.panelFix = ParsePanelFaults("bytes,mirrored");
    const PanelPicture card = PanelTestCard(options);
    const Picture upright = TurnUpright(MakeTestCardForPanel(160, 128, PanelFormat::Rgb565), Orientation::Rotate90);
    const PanelLayout layout{PanelFormat::Rgb565, 128, 160};
    EXPECT_EQ(card.data, CompensatePanelFaults(PackPanelPicture(upright, PanelFormat::Rgb565), layout,
                                               options.convert.panelFix));
}

// The C output: for zelvane today's header; for a raw panel its data, or
// for rgb565 with uint16_t one word a pixel.
TEST(PanelConverterTest, COutputHoldsThePanelsData) {
    PanelConvertOptions options = For("st7735");
    PictureHeld reader(Columns(2, 1));
    const PanelPicture out = ConvertForPanel(reader, options);
    ASSERT_EQ(out.data, (Bytes{0x00, 0x0A, 0x10, 0x0A}));  // blue 0x55 >> 3, red 16 >> 3
    COutputOptions words;
    words.type = CElementType::Uint16;
    const std::string c = PanelCSource(out, "logo.h", "logo.png", words);
    EXPECT_NE(c.find("#define LOGO_WIDTH 2\n#define LOGO_HEIGHT 1\n#define LOGO_FORMAT \"rgb565\"\n"
                     "#define LOGO_FORMAT_RGB565 1\n"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("static const uint16_t logo[2] = {\n    0x000a, 0x100a\n};"), std::string::npos) << c;
    const std::string bytes = PanelCSource(out, "logo.c", "logo.png");
    EXPECT_NE(bytes.find("const unsigned char logo[4] = {\n    0x00, 0x0a, 0x10, 0x0a\n};"), std::string::npos) << bytes;
    PanelConvertOptions zelvane;
    PictureHeld again(Columns(2, 1));
    const PanelPicture zlv = ConvertForPanel(again, zelvane);
    EXPECT_EQ(PanelCSource(zlv, "logo.h", "logo.png"), CHeaderFor(zlv.data, "logo.h", "logo.png"));
    EXPECT_STREQ(PanelDataExtension(zlv.panel), ".zlv");
    // Frames as one animation: today's for the .zlv, the panel's data for any other.
    EXPECT_EQ(PanelCAnimation({zlv, zlv}, {10, 20}, "anim.h", "anim.gif"),
              CAnimationFor({zlv.data, zlv.data}, {10, 20}, "anim.h", "anim.gif"));
    EXPECT_EQ(PanelCAnimation({out, out}, {10, 20}, "anim.h", "anim.gif", words),
              CPanelAnimationFor({out.data, out.data}, {10, 20}, "st7735", PanelFormat::Rgb565, 2, 1, false, "anim.h",
                                 "anim.gif", words));
    // The wiring sheet: today's of the .zlv, the card's for any other panel.
    EXPECT_EQ(PanelWiringPng(zlv), WiringSheetPng(zlv.data));
    EXPECT_EQ(PanelWiringPng(out), EncodePng(PanelWiringSheet(out.panel)));
    EXPECT_STREQ(PanelDataExtension(out.panel), ".bin");
}

}  // namespace
}  // namespace zelvane
