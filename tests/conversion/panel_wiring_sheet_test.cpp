/*
 * PanelWiringTiles gives pictures of the test card as a wrongly wired or turned panel shows it,
 * each with the option that corrects it, and PanelWiringSheet lays them out under labels. The
 * tests index the tiles by option through TilesByFix and compare the options with sets worked out
 * by hand. They then compare the pictures, pixel by pixel, with a separate model of the faults or
 * with a .zlv file read back through them. The last tests pin the shrinking of tiles and their
 * places on the sheet.
 */
#include "panel_wiring_sheet.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "panel_faults.h"
#include "panel_test_card.h"
#include "picture_match.h"
#include "pixel_font.h"
#include "test_card.h"

namespace zelvane {
namespace {

using test_support::SamePicture;

Picture CardOf(const PanelSpec& panel) { return MakeTestCardForPanel(panel.width, panel.height, panel.format); }

// The faults each format can have, by hand from the fault model's table.
std::vector<std::string> FaultNamesOf(PanelFormat format) {
    // The order counts as well as the names: ExpectedFixes joins pairs in this order, and the
    // result must equal the sheet's text exactly, so "mirrored,inverted" would not match.
    switch (format) {
    case PanelFormat::Rgb565: return {"bytes", "red-blue", "inverted", "mirrored", "upside-down"};
    case PanelFormat::Rgb666:
    case PanelFormat::Rgb888: return {"red-blue", "inverted", "mirrored", "upside-down"};
    case PanelFormat::Rgb444:
        return {"bytes", "nibbles", "pairs", "red-blue", "inverted", "mirrored", "upside-down"};
    // This covers rgb332, gray4, mono and mono-pages, which have no byte-order or red-blue fault
    // to offer.
    default: return {"inverted", "mirrored", "upside-down"};
    }
}

// Every fix a sheet must offer: each fault alone, each pair, and the turns on a square panel.
std::set<std::string> ExpectedFixes(const PanelSpec& panel) {
    // With n names this gives n single fixes and n(n-1)/2 pairs. For rgb565, 5 names make 5 + 10 =
    // 15 fixes, and 18 on a square panel.
    const std::vector<std::string> names = FaultNamesOf(panel.format);
    std::set<std::string> fixes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        fixes.insert("--panel-fix " + names[i]);
        for (std::size_t j = i + 1; j < names.size(); ++j)
            fixes.insert("--panel-fix " + names[i] + "," + names[j]);
    }
    if (panel.width == panel.height)
        fixes.insert({"--rotate 90", "--rotate 180", "--rotate 270"});
    return fixes;
}

// Each fix the sheet offers and the tile that carries it.
std::map<std::string, const PanelWiringTile*> TilesByFix(const std::vector<PanelWiringTile>& tiles) {
    // The map points into the caller's vector, so the vector must outlive it and stay unchanged.
    // Passing a temporary would leave dangling pointers.
    std::map<std::string, const PanelWiringTile*> byFix;
    for (const PanelWiringTile& tile : tiles) {
        // emplace refuses a key that is already there, so an option offered twice, by one tile or
        // by two, fails here and the first tile keeps the entry.
        EXPECT_TRUE(byFix.emplace(tile.fix, &tile).second) << tile.fix << " twice";
        // Options folded into a tile lead to that same tile, so callers can look up any offered
        // option without knowing which one heads the tile.
        for (const std::string& other : tile.otherFixes)
            EXPECT_TRUE(byFix.emplace(other, &tile).second) << other << " twice";
    }
    return byFix;
}

// Each fix offered exactly once and, as the user sees them shrunk to the
// sheet, no two tiles alike.
void ExpectEveryFixOnceAndNoTwoTilesAlike(const PanelSpec& panel, const std::set<std::string>& expectedFixes) {
    const std::vector<PanelWiringTile> tiles = PanelWiringTiles(panel);
    // tiles[0] is read next, so an empty result must stop here. The ASSERT leaves only this
    // helper; the calling test goes on with its next panel.
    ASSERT_FALSE(tiles.empty());
    // The first tile is the correctly wired panel: no fault and nothing to fix.
    EXPECT_EQ(tiles[0].fix, "");
    EXPECT_TRUE(tiles[0].faults.IsEmpty());
    std::map<std::string, const PanelWiringTile*> byFix = TilesByFix(tiles);
    // The empty option is no fix and is not in the expected set. Fixes folded into the first tile
    // have their own keys and stay.
    byFix.erase("");
    std::set<std::string> offered;
    for (const auto& entry : byFix)
        offered.insert(entry.first);
    EXPECT_EQ(offered, expectedFixes);
    // Tiles are compared after shrinking, because two cards that differ at full size could still
    // become the same small picture.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        for (std::size_t j = i + 1; j < tiles.size(); ++j)
            EXPECT_FALSE(SamePicture(tiles[i].shown, tiles[j].shown)) << tiles[i].fix << " looks like " << tiles[j].fix;
}

TEST(PanelWiringSheetTest, EveryFaultAndPairHasOneTileAndNoTwoTilesLookAlike) {
    for (const PanelSpec& panel : PanelPresets()) {
        SCOPED_TRACE(panel.name);
        ExpectEveryFixOnceAndNoTwoTilesAlike(panel, ExpectedFixes(panel));
    }
}

// Tiles that stand for a single fix are left out, so an empty map means that nothing was folded.
// The order inside otherFixes is kept and compared.
std::map<std::string, std::vector<std::string>> FoldedTiles(const PanelSpec& panel) {
    std::map<std::string, std::vector<std::string>> folded;
    for (const PanelWiringTile& tile : PanelWiringTiles(panel))
        if (!tile.otherFixes.empty())
            folded[tile.fix] = tile.otherFixes;
    return folded;
}

// Described panels: odd sizes, short pages, the formats no preset has.
TEST(PanelWiringSheetTest, DescribedPanelsFoldOnlyWhatLooksAlike) {
    const struct {
        const char* panel;
        std::map<std::string, std::vector<std::string>> folded;
    } cases[] = {
        {"200x100:rgb888", {}},
        {"33x17:rgb332", {}},
        {"84x45:mono-pages", {}},
        {"131x7:rgb444", {}},
        {"9x9:mono", {{"--panel-fix mirrored,upside-down", {"--rotate 180"}}}},
        {"1000x1000:rgb565", {{"--panel-fix mirrored,upside-down", {"--rotate 180"}}}},
        // Mode 2 stores 30 of 31 columns and mirrors those: the half turn differs.
        {"31x31:rgb444", {}},
        // One row is all frame: no scan shows on it.
        {"4096x1:mono",
         {{"", {"--panel-fix mirrored", "--panel-fix upside-down", "--panel-fix mirrored,upside-down"}},
          {"--panel-fix inverted", {"--panel-fix inverted,mirrored", "--panel-fix inverted,upside-down"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        const PanelSpec panel = ParsePanel(c.panel);
        // For 4096x1:mono the correct picture and the six fixes make seven cases, which fold into
        // two tiles: four cases under the empty option and three under inverted.
        EXPECT_EQ(FoldedTiles(panel), c.folded);
        // Folding may join tiles but must not lose an option, so the full set of fixes is still
        // expected here.
        ExpectEveryFixOnceAndNoTwoTilesAlike(panel, ExpectedFixes(panel));
    }
}

// The only look-alikes: on a square panel the card turned by 180 is the
// mirrored and upside-down scan.
TEST(PanelWiringSheetTest, OnlyTheHalfTurnFoldsIntoAPair) {
    for (const PanelSpec& panel : PanelPresets()) {
        SCOPED_TRACE(panel.name);
        std::map<std::string, std::vector<std::string>> expected;
        // The fault pair heads the tile and the turn is the folded option, not the other way
        // round.
        if (panel.width == panel.height)
            expected["--panel-fix mirrored,upside-down"] = {"--rotate 180"};
        EXPECT_EQ(FoldedTiles(panel), expected);
    }
}

TEST(PanelWiringSheetTest, FixNamesTheFaultSet) {
    const struct {
        const char* panel;
        std::vector<std::string> fixes;  // in the sheet's order
    } cases[] = {
        {"ssd1306",
         {"", "--panel-fix inverted", "--panel-fix mirrored", "--panel-fix upside-down",
          "--panel-fix inverted,mirrored", "--panel-fix inverted,upside-down", "--panel-fix mirrored,upside-down"}},
        {"ssd1327",
         {"", "--panel-fix inverted", "--panel-fix mirrored", "--panel-fix upside-down",
          "--panel-fix inverted,mirrored", "--panel-fix inverted,upside-down", "--panel-fix mirrored,upside-down",
          "--rotate 270", "--rotate 90"}},
        {"ili9488",
         {"", "--panel-fix red-blue", "--panel-fix inverted", "--panel-fix mirrored", "--panel-fix upside-down",
          "--panel-fix red-blue,inverted", "--panel-fix red-blue,mirrored", "--panel-fix red-blue,upside-down",
          "--panel-fix inverted,mirrored", "--panel-fix inverted,upside-down", "--panel-fix mirrored,upside-down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        // Single faults come first, then pairs, then turns. A square panel such as ssd1327 has 1 +
        // 3 + 3 + 2 = 9 tiles, since the half turn is folded into the last pair.
        const std::vector<PanelWiringTile> tiles = PanelWiringTiles(ParsePanel(c.panel));
        std::vector<std::string> fixes;
        for (const PanelWiringTile& tile : tiles) {
            fixes.push_back(tile.fix);
            // A turned tile carries a --rotate option, which can't be rebuilt from its fault set,
            // so only unturned tiles are checked this way.
            if (tile.turned == Rotation::None) {
                EXPECT_EQ(tile.fix, tile.faults.IsEmpty() ? "" : "--panel-fix " + PanelFaultList(tile.faults));
            }
        }
        EXPECT_EQ(fixes, c.fixes);
    }
    // The option lists faults in the fixed order of the names, not in the order they were put into
    // the set.
    EXPECT_EQ(PanelFixOption({PanelFault::UpsideDown, PanelFault::Bytes}), "--panel-fix bytes,upside-down");
}

// What a faulty panel shows, worked out pixel by pixel apart from the
// packer and the fault code: each fault on the pixel's word, then the scan.
std::uint32_t FaultedWord(PanelFormat format, std::uint32_t word, const PanelFaults& faults) {
    // The byte swap has to come before the red-blue swap, as the two don't commute. 0xF800 becomes
    // 0x00F8 and then 0xC0E0; the other way round it would end as 0x1F00.
    if (faults.Has(PanelFault::Bytes))  // rgb565 only here
        word = (word & 0xFF) << 8 | word >> 8;
    // In rgb565 the outer five-bit fields change places and the six green bits stay, so 0xF800
    // becomes 0x001F. Otherwise the outer bytes of a 24-bit word are swapped.
    if (faults.Has(PanelFault::RedBlue))
        word = format == PanelFormat::Rgb565 ? (word & 0x1F) << 11 | (word & 0x07E0) | word >> 11
                                             : (word & 0xFF) << 16 | (word & 0xFF00) | word >> 16;
    // Only bits the format uses may flip: in rgb666 the low two bits of each byte stay 0. The
    // masks cover just the formats of the presets compared here, so a preset in another format
    // needs its own.
    if (faults.Has(PanelFault::Inverted))
        word ^= format == PanelFormat::Rgb565   ? 0xFFFFu
                : format == PanelFormat::Rgb666 ? 0xFCFCFCu
                : format == PanelFormat::Gray4  ? 0xFu
                                                : 0x1u;
    return word;
}

Rgb ExpectedShown(const PanelSpec& panel, const Picture& card, const PanelFaults& faults, std::int32_t x,
                  std::int32_t y) {
    // Mirrored and upside-down move pixels, while the other faults change the pixel's word. On a
    // mirrored panel 128 wide, column 0 shows the card's column 127.
    const std::int32_t sourceX = faults.Has(PanelFault::Mirrored) ? panel.width - 1 - x : x;
    const std::int32_t sourceY = faults.Has(PanelFault::UpsideDown) ? panel.height - 1 - y : y;
    const PanelFormatInfo& info = InfoOf(panel.format);
    return ShownColour(info, FaultedWord(panel.format, PixelWord(info, card.PixelAt(sourceX, sourceY)), faults));
}

TEST(PanelWiringSheetTest, EachTileIsWhatThatFaultyPanelShows) {
    for (const PanelSpec& panel : PanelPresets()) {
        if (panel.zlvFile)
            continue;  // below, through the .zlv
        SCOPED_TRACE(panel.name);
        const Picture card = CardOf(panel);
        const std::vector<PanelWiringTile> tiles = PanelWiringTiles(panel);
        for (const auto& entry : TilesByFix(tiles)) {
            // Turn options are skipped because ParsePanelFaults can't describe them. The empty
            // option stays, as the case without faults.
            if (entry.first.rfind("--panel-fix ", 0) != 0 && !entry.first.empty())
                continue;
            SCOPED_TRACE(entry.first);
            // 12 is the length of "--panel-fix " with its space, so the fault list alone is
            // parsed.
            const PanelFaults faults = entry.first.empty() ? PanelFaults{} : ParsePanelFaults(entry.first.substr(12));
            const Picture shown = CardShownWithFaults(panel, faults);
            // The tile is checked against the shrunk picture, and the full-size picture against
            // the model below, where no averaging can hide a wrong pixel.
            EXPECT_TRUE(SamePicture(entry.second->shown, ShrinkTile(shown, TileShrinkFactor(panel.width, panel.height))));
            ASSERT_EQ(shown.Width(), panel.width);
            ASSERT_EQ(shown.Height(), panel.height);
            for (std::int32_t y = 0; y < panel.height; ++y)
                for (std::int32_t x = 0; x < panel.width; ++x)
                    ASSERT_EQ(shown.PixelAt(x, y), ExpectedShown(panel, card, faults, x, y)) << x << "," << y;
        }
    }
}

// The zelvane panel's tiles are its .zlv read by the faulty panel.
TEST(PanelWiringSheetTest, ZelvaneTilesAreTheZlvAsTheFaultyPanelReadsIt) {
    // The panel takes a .zlv file, so the faults are applied to the encoded bytes and not to pixel
    // words.
    const std::vector<std::uint8_t> zlv = EncodeLcdBitmap(MakePanelTestCard(), LcdMode::TwoPixelsInThreeBytes);
    const std::vector<PanelWiringTile> tiles = PanelWiringTiles(DefaultPanel());
    for (const auto& entry : TilesByFix(tiles)) {
        if (entry.first.rfind("--panel-fix ", 0) != 0)
            continue;
        SCOPED_TRACE(entry.first);
        const std::string list = entry.first.substr(12);
        const std::vector<std::uint8_t> read = AsReadByPanel(zlv, ParsePanelFaults(list));
        // No shrinking is needed before the comparison: 130 is within the 160 limit, so the factor
        // is 1.
        EXPECT_TRUE(SamePicture(entry.second->shown, DecodeLcdBitmap(read.data(), read.size())));
    }
}

TEST(PanelWiringSheetTest, TurnTilesOnSquarePanelsOnly) {
    for (const PanelSpec& panel : PanelPresets()) {
        SCOPED_TRACE(panel.name);
        const std::vector<PanelWiringTile> tiles = PanelWiringTiles(panel);
        std::map<std::string, const PanelWiringTile*> byFix = TilesByFix(tiles);
        const bool square = panel.width == panel.height;
        // The half turn is counted too, although it has no tile of its own on these panels,
        // because TilesByFix also lists folded options.
        for (const char* fix : {"--rotate 90", "--rotate 180", "--rotate 270"})
            EXPECT_EQ(byFix.count(fix), square ? 1u : 0u) << fix;
        if (!square)
            continue;
        // Turned clockwise by 90, fixed by 270: the card's left column becomes the top row.
        EXPECT_EQ(byFix.at("--rotate 270")->turned, Rotation::Clockwise90);
        // The option undoes the turn, so its angle and the tile's add up to 360.
        EXPECT_EQ(byFix.at("--rotate 90")->turned, Rotation::Clockwise270);
        const std::int32_t factor = TileShrinkFactor(panel.width, panel.height);
        const Picture quarter = CardShownTurned(panel, Rotation::Clockwise90);
        const Picture threeQuarters = CardShownTurned(panel, Rotation::Clockwise270);
        EXPECT_TRUE(SamePicture(byFix.at("--rotate 270")->shown, ShrinkTile(quarter, factor)));
        EXPECT_TRUE(SamePicture(byFix.at("--rotate 90")->shown, ShrinkTile(threeQuarters, factor)));
        const Picture right = CardShownWithFaults(panel, {});
        const std::int32_t n = panel.width;
        for (std::int32_t y = 0; y < n; ++y)
            for (std::int32_t x = 0; x < n; ++x) {
                // With n = 128, the top-left pixel of the quarter turn comes from (0, 127), the
                // bottom-left of the upright picture, and that of the three-quarter turn from
                // (127, 0), the top-right.
                ASSERT_EQ(quarter.PixelAt(x, y), right.PixelAt(y, n - 1 - x)) << x << "," << y;
                ASSERT_EQ(threeQuarters.PixelAt(x, y), right.PixelAt(n - 1 - y, x)) << x << "," << y;
            }
    }
}

TEST(PanelWiringSheetTest, TilesShrinkByWholeFactorsToAtMost160) {
    const struct {
        std::int32_t width, height, factor;
    } cases[] = {{160, 160, 1}, {161, 10, 2}, {240, 320, 2}, {320, 480, 3}, {96, 64, 1}, {4096, 1, 26}};
    // The factor is the longer side divided by 160, rounded up: 160 gives 1, 161 gives 2, and 4096
    // / 160 = 25.6 gives 26.
    for (const auto& c : cases)
        EXPECT_EQ(TileShrinkFactor(c.width, c.height), c.factor) << c.width << "x" << c.height;
    // 3 x 2 by 2: the first block's four pixels averaged, the cut column its two.
    Picture picture(3, 2);
    picture.SetPixel(0, 0, {0, 10, 255});
    picture.SetPixel(1, 0, {1, 10, 255});
    picture.SetPixel(0, 1, {2, 20, 0});
    picture.SetPixel(1, 1, {2, 21, 0});
    picture.SetPixel(2, 0, {100, 0, 7});
    picture.SetPixel(2, 1, {201, 0, 8});
    // Averages round to nearest, with halves going up. In the first block red is 5 / 4 = 1, green
    // 61 / 4 = 15 and blue 510 / 4 = 127.5, so 128; in the cut column red is 301 / 2 = 150.5, so
    // 151.
    const Picture shrunk = ShrinkTile(picture, 2);
    ASSERT_EQ(shrunk.Width(), 2);
    ASSERT_EQ(shrunk.Height(), 1);
    EXPECT_EQ(shrunk.PixelAt(0, 0), (Rgb{1, 15, 128}));
    EXPECT_EQ(shrunk.PixelAt(1, 0), (Rgb{151, 0, 8}));
}

// The sheet's first tiles where the layout puts them, under their labels.
TEST(PanelWiringSheetTest, SheetPlacesTilesUnderTheirLabels) {
    const PanelSpec panel = ParsePanel("st7789");
    const std::vector<PanelWiringTile> tiles = PanelWiringTiles(panel);
    const Picture sheet = PanelWiringSheet(panel);
    // 16 tiles of 120 x 160, six to a row, 120 + 12 apart; the title's line of
    // 14 and a gap of 12, then labels of three lines (PANEL-FIX over two of names).
    EXPECT_EQ(sheet.Width(), 20 + 6 * 120 + 5 * 12);
    // The label takes 44 and the cell 204, so three rows make the sheet 20 + 26 + 612 + 24 = 682
    // high.
    const std::int32_t labelHeight = 3 * 14 + 2, cellHeight = labelHeight + 160;
    EXPECT_EQ(sheet.Height(), 20 + 26 + 3 * cellHeight + 2 * 12);
    // These are the first tile, its right neighbour and one in the second row, so both steps of
    // the grid are tested. Tile 7 starts at x = 10 + 132 = 142 and y = 36 + 216 = 252.
    for (std::size_t i : {0u, 1u, 7u}) {
        SCOPED_TRACE(tiles[i].fix);
        const std::int32_t x0 = 10 + static_cast<std::int32_t>(i % 6) * 132;
        const std::int32_t y0 = 10 + 26 + static_cast<std::int32_t>(i / 6) * (cellHeight + 12);
        const Picture& shrunk = tiles[i].shown;
        ASSERT_EQ(shrunk.Width(), 120);
        for (std::int32_t y : {0, 80, 159})
            for (std::int32_t x : {0, 60, 119})
                ASSERT_EQ(sheet.PixelAt(x0 + x, y0 + labelHeight + y), shrunk.PixelAt(x, y)) << x << "," << y;
        // Only the label's first line is compared, but over the tile's full width, so the
        // background beside the text must match as well.
        Picture label(120, 14, {0x20, 0x20, 0x20});
        DrawText(label, 0, 0, i == 0 ? "RIGHT" : "PANEL-FIX", {0xFF, 0xFF, 0xFF}, 2);
        for (std::int32_t y = 0; y < 14; ++y)
            for (std::int32_t x = 0; x < 120; ++x)
                ASSERT_EQ(sheet.PixelAt(x0 + x, y0 + y), label.PixelAt(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace zelvane
