#include "panel_faults.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "picture_match.h"
#include "wiring_sheet.h"

namespace zelvane {
namespace {

// Every pixel a different mix of exact levels, so that any misplaced pixel
// or channel shows.
Picture Asymmetric(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    unsigned seed = 12345;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            picture.SetPixel(x, y, {static_cast<std::uint8_t>((seed >> 8 & 15) * 17),
                                    static_cast<std::uint8_t>((seed >> 12 & 15) * 17),
                                    static_cast<std::uint8_t>((seed >> 16 & 15) * 17)});
        }
    return picture;
}

using test_support::SamePicture;

// Plain files of odd and even widths in both modes; widths 5 and 6 make odd
// mode-2 rows (7 and 9 bytes), so byte pairs run across rows there.
std::vector<std::pair<std::string, ZlvBytes>> PlainFiles() {
    std::vector<std::pair<std::string, ZlvBytes>> files;
    for (std::int32_t width : {5, 6, 7, 8})
        for (LcdMode mode : {LcdMode::TwoPixelsInThreeBytes, LcdMode::OnePixelInTwoBytes})
            files.emplace_back("mode " + std::to_string(static_cast<int>(mode)) + " width " + std::to_string(width),
                               EncodeLcdBitmap(Asymmetric(width, 3), mode));
    return files;
}

// The definition of right: a user reads a name off the sheet tile that looks
// like the panel, passes it, and that tile of the new file is the plain
// file's right tile.
TEST(PanelFaults, TheTileOfEachFaultShowsTheCompensatedFileRight) {
    for (const auto& [name, plain] : PlainFiles()) {
        const std::vector<WiringTile> tiles = WiringTiles(plain);
        const Picture right = tiles[0].shown;
        int named = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const std::string prefix = "FIX: ";
            if (tiles[i].fix.compare(0, prefix.size(), prefix) != 0)
                continue;
            SCOPED_TRACE(name + ", " + tiles[i].fix);
            ++named;
            const PanelFaults faults = ParsePanelFaults(tiles[i].fix.substr(prefix.size()));
            const ZlvBytes fixed = CompensatePanelFaults(plain, faults);
            EXPECT_NE(fixed, plain);
            EXPECT_EQ(ZlvBytes(fixed.begin(), fixed.begin() + 3), ZlvBytes(plain.begin(), plain.begin() + 3));
            EXPECT_TRUE(SamePicture(WiringTiles(fixed)[i].shown, right));
            // The tile a panel with just that fault adds is the same tile.
            EXPECT_TRUE(SamePicture(WiringTiles(fixed, faults).back().shown, right));
        }
        EXPECT_EQ(named, 6);
    }
}

TEST(PanelFaults, TheTileOfEveryPairOfFaultsShowsTheCompensatedFileRight) {
    const std::vector<PanelFault>& all = AllPanelFaults();
    for (const auto& [name, plain] : PlainFiles()) {
        const Picture right = WiringTiles(plain)[0].shown;
        for (std::size_t a = 0; a < all.size(); ++a)
            for (std::size_t b = a + 1; b < all.size(); ++b) {
                const PanelFaults faults{all[a], all[b]};
                SCOPED_TRACE(name + ", " + PanelFaultList(faults));
                const ZlvBytes fixed = CompensatePanelFaults(plain, faults);
                EXPECT_NE(fixed, plain);
                const std::vector<WiringTile> tiles = WiringTiles(fixed, faults);
                ASSERT_EQ(tiles.size(), 9u);
                EXPECT_TRUE(SamePicture(tiles.back().shown, right));
                EXPECT_TRUE(SamePicture(ShownByPanel(fixed, faults), right));
            }
        SCOPED_TRACE(name + ", every fault");
        PanelFaults every;
        for (PanelFault fault : all)
            every.Add(fault);
        EXPECT_TRUE(SamePicture(ShownByPanel(CompensatePanelFaults(plain, every), every), right));
    }
}

// A panel takes the bytes off the bus first, then makes pixels of them: the
// order matters, and is the documented one. Worked by hand from a 4 x 2
// mode-2 file with pairs (123, 456) (789, ABC) / (DEF, 012) (345, 678):
// bytes swapped 34 12 78 56 BC 9A | F0 DE 34 12 78 56, then the pixels of
// each pair.
TEST(PanelFaults, APanelSwapsBytesBeforePairs) {
    const ZlvBytes plain = {2, 4, 2, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
    const ZlvBytes read = {2, 4, 2, 0x27, 0x83, 0x41, 0xC9, 0xA5, 0x6B, 0xE3, 0x4F, 0x0D, 0x85, 0x61, 0x27};
    EXPECT_EQ(AsReadByPanel(plain, {PanelFault::Pairs, PanelFault::Bytes}), read);
    EXPECT_NE(SwapBytePairs(SwapPixelPairs(plain)), read);
    EXPECT_EQ(AsReadByPanel(CompensatePanelFaults(plain, {PanelFault::Bytes, PanelFault::Pairs}),
                            {PanelFault::Bytes, PanelFault::Pairs}),
              plain);
}

TEST(PanelFaults, NamesParseInAnyCaseAndListInThePanelsOrder) {
    const struct {
        const char* text;
        PanelFaults faults;
        const char* list;
    } cases[] = {
        {"bytes", {PanelFault::Bytes}, "bytes"},
        {"Upside-Down,RED-BLUE", {PanelFault::UpsideDown, PanelFault::RedBlue}, "red-blue,upside-down"},
        {"mirrored,nibbles,mirrored", {PanelFault::Mirrored, PanelFault::Nibbles}, "nibbles,mirrored"},
        {"pairs,bytes", {PanelFault::Pairs, PanelFault::Bytes}, "bytes,pairs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePanelFaults(c.text), c.faults);
        EXPECT_EQ(PanelFaultList(c.faults), c.list);
    }
    for (PanelFault fault : AllPanelFaults())
        EXPECT_EQ(ParsePanelFaults(PanelFaultName(fault)), PanelFaults{fault});
}

TEST(PanelFaults, UnknownAndEmptyNamesAreRefusedWithTheNamesThereAre) {
    for (const char* text : {"", "bytes,", ",pairs", "sideways", "mode", "red blue", "bytes;nibbles"}) {
        SCOPED_TRACE(text);
        try {
            ParsePanelFaults(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("bytes, nibbles, pairs, red-blue, inverted, mirrored or upside-down"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(CompensatePanelFaults({4, 4, 2, 0x01}, {PanelFault::Bytes}), MalformedLcdBitmapError);
    EXPECT_THROW(ShownByPanel({3, 1, 1, 0, 0}, {}), MalformedLcdBitmapError);
}

}  // namespace
}  // namespace zelvane
