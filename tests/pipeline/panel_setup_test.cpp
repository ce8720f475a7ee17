// The panel options as the browser and zlvconvert both reach them: a .zlv
// input and the test card made for a panel mounted turned and wired wrong,
// and the outputs shown through that panel's faults.
#include <gtest/gtest.h>

#include "lcd_bitmap_file.h"
#include "output_formats.h"
#include "picture_converter.h"
#include "test_card.h"
#include "zlv_input.h"

namespace zelvane {
namespace {

ConvertOptions ForAPanel() {
    ConvertOptions options;
    options.turn = {Rotation::Clockwise90, Flip::Vertical};
    options.panelFix = ParsePanelFaults("bytes,nibbles,mirrored");
    return options;
}

TEST(PanelSetup, TheTestCardIsItsZlvMadeForThePanel) {
    for (int twoBytes : {0, 1}) {
        SCOPED_TRACE(twoBytes);
        ConvertOptions options = ForAPanel();
        options.twoBytesPerPixel = twoBytes;
        const std::vector<std::uint8_t> plain = EncodeLcdBitmap(MakePanelTestCard(), LcdModeFor(twoBytes));
        const ConvertedPicture card = ConvertTestCard(options);
        EXPECT_EQ(card.zlv, ConvertZlv(plain, options).zlv);
        EXPECT_EQ(card.zlv, CompensatePanelFaults(TurnedZlv(plain, options.turn), options.panelFix));
        EXPECT_EQ(card.mode, LcdModeFor(twoBytes));
        // Shown through the faults, the PNG is the turned card's own.
        const std::vector<std::uint8_t> turned = TurnedZlv(plain, options.turn);
        EXPECT_EQ(EncodeOutput(OutputFormat::Png, card.zlv, "card.h", "card", {}, options.panelFix),
                  EncodeOutput(OutputFormat::Png, turned, "card.h", "card"));
        EXPECT_NE(EncodeOutput(OutputFormat::Png, card.zlv, "card.h", "card"),
                  EncodeOutput(OutputFormat::Png, turned, "card.h", "card"));
        // The C output holds the bytes made for the panel.
        const std::vector<std::uint8_t> c = EncodeOutput(OutputFormat::C, card.zlv, "card.h", "card", {}, options.panelFix);
        EXPECT_EQ(std::string(c.begin(), c.end()), CHeaderFor(card.zlv, "card.h", "card"));
    }
}

// A 3 x 2 .zlv turned a quarter is 2 x 3: the size follows the turn.
TEST(PanelSetup, AZlvInputTakesTheTurnsSize) {
    const ConvertedPicture got = ConvertZlv({4, 3, 2, 0x01, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC, 0x0D, 0xEF, 0x01, 0x02},
                                            ForAPanel());
    EXPECT_EQ(got.width, 2);
    EXPECT_EQ(got.height, 3);
    EXPECT_EQ(got.zlv.size(), 3u + 3 * 4);
    EXPECT_THROW(ConvertZlv({4, 3, 2, 0x01}, ForAPanel()), ConversionError);
}

}  // namespace
}  // namespace zelvane
