/*
 * Checks a contact sheet that shows one LCD picture as it looks under different mixed-up byte,
 * pixel and scan orders. Byte arrays in the LCD file layout (mode, width, height, pixels) go
 * through the transformations and through WiringTiles, and the results are compared with bytes
 * written out in full. The tiles then serve as the reference for the sheet: the layout test
 * redraws each label and expects it, and the tile's picture, at computed positions. The tests
 * share only constant inputs, so their order does not matter.
 */
#include "wiring_sheet.h"

#include <gtest/gtest.h>

#include <string>

#include "lcd_bitmap_reader.h"
#include "picture_match.h"
#include "pixel_font.h"

namespace zelvane {
namespace {

// 4 x 2 in mode 4, pixels 0x0123 0x0456 0x0789 0x0ABC / 0x0DEF 0x0102 0x0304 0x0506.
const ZlvBytes kMode4 = {4, 4, 2, 0x01, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC,
                         0x0D, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// 4 x 2 in mode 2, pairs (123, 456) (789, ABC) / (DEF, 012) (345, 678).
const ZlvBytes kMode2 = {2, 4, 2, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
// 3 x 1 in mode 2: one pair (123, 456) and the row's unfilled last byte.
const ZlvBytes kOddMode2 = {2, 3, 1, 0x12, 0x34, 0x56, 0x00};
// 5 x 1 in mode 2: pairs (123, 456) (789, ABC) and the unfilled last byte.
const ZlvBytes kOdd5Mode2 = {2, 5, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00};

// Passes the whole array, header included, so the mode byte decides how the pixels are unpacked.
Picture Decode(const ZlvBytes& zlv) { return DecodeLcdBitmap(zlv.data(), zlv.size()); }

using test_support::SamePicture;

// Each byte tile, worked out by hand from the bytes above.
TEST(WiringSheetTest, EachTileIsItsByteTransformationDecoded) {
    // A row holds the function, the index of the tile that must show its result, and the bytes
    // before and after. Swapping red and blue exchanges the outer nibbles of a 12-bit pixel:
    // 0x0123 becomes 0x0321 in mode 4, while in mode 2 the pair (123, 456) becomes (321, 654),
    // stored as 32 16 54. Swapping byte pairs ignores pixel bounds, so in mode 2 12 34 56 78
    // becomes 34 12 78 56.
    const struct {
        const char* what;
        ZlvBytes (*transform)(const ZlvBytes&);
        std::size_t tile;
        ZlvBytes input, expected;
    } cases[] = {
        {"mode 4 red/blue", SwapRedAndBlue, 1, kMode4,
         {4, 4, 2, 0x03, 0x21, 0x06, 0x54, 0x09, 0x87, 0x0C, 0xBA, 0x0F, 0xED, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
        {"mode 4 byte pairs", SwapBytePairs, 2, kMode4,
         {4, 4, 2, 0x23, 0x01, 0x56, 0x04, 0x89, 0x07, 0xBC, 0x0A, 0xEF, 0x0D, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
        {"mode 4 nibbles", SwapNibbles, 3, kMode4,
         {4, 4, 2, 0x10, 0x32, 0x40, 0x65, 0x70, 0x98, 0xA0, 0xCB, 0xD0, 0xFE, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
        {"mode 4 pair order", SwapPixelPairs, 4, kMode4,
         {4, 4, 2, 0x04, 0x56, 0x01, 0x23, 0x0A, 0xBC, 0x07, 0x89, 0x01, 0x02, 0x0D, 0xEF, 0x05, 0x06, 0x03, 0x04}},
        {"mode 4 read as mode 2", ReadAsOtherMode, 5, kMode4,
         {2, 4, 2, 0x01, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC, 0x0D, 0xEF, 0x01, 0x02}},
        {"mode 4 mirrored", MirrorScan, 6, kMode4,
         {4, 4, 2, 0x0A, 0xBC, 0x07, 0x89, 0x04, 0x56, 0x01, 0x23, 0x05, 0x06, 0x03, 0x04, 0x01, 0x02, 0x0D, 0xEF}},
        {"mode 4 upside down", UpsideDownScan, 7, kMode4,
         {4, 4, 2, 0x0D, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC}},
        {"mode 2 red/blue", SwapRedAndBlue, 1, kMode2,
         {2, 4, 2, 0x32, 0x16, 0x54, 0x98, 0x7C, 0xBA, 0xFE, 0xD2, 0x10, 0x54, 0x38, 0x76}},
        {"mode 2 byte pairs", SwapBytePairs, 2, kMode2,
         {2, 4, 2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x34, 0x12, 0x78, 0x56}},
        {"mode 2 nibbles", SwapNibbles, 3, kMode2,
         {2, 4, 2, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x21, 0x43, 0x65, 0x87}},
        {"mode 2 pair order", SwapPixelPairs, 4, kMode2,
         {2, 4, 2, 0x45, 0x61, 0x23, 0xAB, 0xC7, 0x89, 0x01, 0x2D, 0xEF, 0x67, 0x83, 0x45}},
        {"mode 2 read as mode 4", ReadAsOtherMode, 5, kMode2,
         {4, 4, 2, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}},
        {"mode 2 mirrored", MirrorScan, 6, kMode2,
         {2, 4, 2, 0xAB, 0xC7, 0x89, 0x45, 0x61, 0x23, 0x67, 0x83, 0x45, 0x01, 0x2D, 0xEF}},
        {"mode 2 upside down", UpsideDownScan, 7, kMode2,
         {2, 4, 2, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {"odd mode 2 red/blue", SwapRedAndBlue, 1, kOddMode2, {2, 3, 1, 0x32, 0x16, 0x54, 0x00}},
        {"odd mode 2 byte pairs", SwapBytePairs, 2, kOddMode2, {2, 3, 1, 0x34, 0x12, 0x00, 0x56}},
        {"odd mode 2 pair order", SwapPixelPairs, 4, kOddMode2, {2, 3, 1, 0x45, 0x61, 0x23, 0x00}},
        {"odd mode 2 read as mode 4", ReadAsOtherMode, 5, kOddMode2, {4, 3, 1, 0x12, 0x34, 0x56, 0x00, 0, 0}},
        // The stored pixels mirrored; the column the file lacks stays last.
        {"odd mode 2 mirrored", MirrorScan, 6, kOdd5Mode2, {2, 5, 1, 0xAB, 0xC7, 0x89, 0x45, 0x61, 0x23, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.transform(c.input), c.expected);
        const std::vector<WiringTile> tiles = WiringTiles(c.input);
        // Must stop here on a mismatch, since the next line indexes by c.tile. Without panel
        // faults the tiles are numbered 0 to 7.
        ASSERT_EQ(tiles.size(), 8u);
        // Decodes the table's bytes, not the function's result, so a tile built from the wrong
        // transformation fails even when the function itself is right.
        EXPECT_TRUE(SamePicture(tiles[c.tile].shown, Decode(c.expected)));
    }
}

TEST(WiringSheetTest, EachTileNamesItsFix) {
    // Indexed by tile number. Tile 0 is the file unchanged; the advice of tile 5 depends on the
    // mode, so it is checked on its own after the loop.
    const char* const fixes[] = {"",           "FIX: RED-BLUE", "FIX: BYTES",    "FIX: NIBBLES",
                                 "FIX: PAIRS", "",              "FIX: MIRRORED", "FIX: UPSIDE-DOWN"};
    for (const ZlvBytes* zlv : {&kMode4, &kMode2}) {
        SCOPED_TRACE(static_cast<int>((*zlv)[0]));
        const std::vector<WiringTile> tiles = WiringTiles(*zlv);
        ASSERT_EQ(tiles.size(), 8u);
        EXPECT_TRUE(SamePicture(tiles[0].shown, Decode(*zlv)));
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            if (i == 5)
                continue;
            EXPECT_EQ(tiles[i].fix, fixes[i]) << i;
        }
    }
    // A mode 2 picture is shown as mode 4 and the other way round, so both the label and the
    // advice turn with the input's mode byte.
    EXPECT_EQ(WiringTiles(kMode2)[5].label, "MODE 2 READ\nAS MODE 4");
    EXPECT_EQ(WiringTiles(kMode2)[5].fix, "ADD --TWO-BYTES");
    EXPECT_EQ(WiringTiles(kMode4)[5].label, "MODE 4 READ\nAS MODE 2");
    EXPECT_EQ(WiringTiles(kMode4)[5].fix, "DROP --TWO-BYTES");
    // Panel faults add a ninth tile that combines them. They are given here as upside-down then
    // bytes, but its text names bytes first.
    const std::vector<WiringTile> withPanel = WiringTiles(kMode2, {PanelFault::UpsideDown, PanelFault::Bytes});
    ASSERT_EQ(withPanel.size(), 9u);
    EXPECT_EQ(withPanel[8].fix, "BYTES,UPSIDE-DOWN");
    EXPECT_TRUE(SamePicture(withPanel[8].shown, Decode(UpsideDownScan(SwapBytePairs(kMode2)))));
}

TEST(WiringSheetTest, SheetHoldsEachTileUnderItsLabelAndFix) {
    const PanelFaults every = ParsePanelFaults("bytes,nibbles,pairs,red-blue,mirrored,upside-down");
    const Picture sheet = WiringSheet(kMode4, every);
    // Three tiles of 130 with two gaps of 12 and a margin of 10 on both sides make 434. Downwards,
    // each row takes 46 for the label, 130 for the picture and 12 for the gap, so 10 + 3 * 188 -
    // 12 + 10 makes 572.
    EXPECT_EQ(sheet.Width(), 434);
    EXPECT_EQ(sheet.Height(), 572);
    const std::vector<WiringTile> tiles = WiringTiles(kMode4, every);
    ASSERT_EQ(tiles.size(), 9u);
    // Tiles run left to right, three to a row, 130 + 12 apart, under a
    // 46-pixel label: two lines of 14 in white, the fix in yellow below.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(tiles[i].label);
        // Tile 8, for example, starts at x 10 + 2 * 142 = 294 and y 10 + 2 * 188 = 386.
        const std::int32_t x0 = 10 + static_cast<std::int32_t>(i % 3) * 142;
        const std::int32_t y0 = 10 + static_cast<std::int32_t>(i / 3) * 188;
        // The expected label starts as plain background, so the comparison also catches stray
        // pixels around the text.
        Picture label(130, 42, {0x20, 0x20, 0x20});
        const std::string text = tiles[i].label;
        // A label without a newline gives npos, and substr(0, npos) is then the whole text on one
        // line.
        const auto newline = text.find('\n');
        DrawText(label, 0, 0, text.substr(0, newline), {0xFF, 0xFF, 0xFF}, 2);
        if (newline != std::string::npos)
            DrawText(label, 0, 14, text.substr(newline + 1), {0xFF, 0xFF, 0xFF}, 2);
        // The last tile is the one for the combined panel faults; its text needs the smaller size.
        if (i + 1 < tiles.size()) {
            DrawText(label, 0, 28, tiles[i].fix, {0xFF, 0xDD, 0x00}, 2);
        } else {
            // Six names are too wide at 2x: at 1x on two lines, cut after a comma.
            DrawText(label, 0, 28, "BYTES,NIBBLES,PAIRS,RED-BLUE,", {0xFF, 0xDD, 0x00});
            DrawText(label, 0, 35, "MIRRORED,UPSIDE-DOWN", {0xFF, 0xDD, 0x00});
        }
        for (std::int32_t y = 0; y < 42; ++y)
            for (std::int32_t x = 0; x < 130; ++x)
                ASSERT_EQ(sheet.PixelAt(x0 + x, y0 + y), label.PixelAt(x, y)) << x << "," << y;
        // The test picture is 4 x 2 and sits at the top left of its tile, 46 pixels below the
        // tile's top, unscaled.
        for (std::int32_t y = 0; y < 2; ++y)
            for (std::int32_t x = 0; x < 4; ++x)
                ASSERT_EQ(sheet.PixelAt(x0 + x, y0 + 46 + y), tiles[i].shown.PixelAt(x, y)) << x << "," << y;
    }
}

TEST(WiringSheetTest, MalformedFilesAreRefused) {
    // The header promises 4 x 2 pixels of two bytes, 16 in all, but one byte follows.
    EXPECT_THROW(WiringSheet({4, 4, 2, 0x01}), MalformedLcdBitmapError);
    // The mode byte is 3, neither 2 nor 4; a single transformation must refuse it as well as the
    // full sheet.
    EXPECT_THROW(SwapNibbles({3, 1, 1, 0, 0}), MalformedLcdBitmapError);
}

}  // namespace
}  // namespace zelvane
