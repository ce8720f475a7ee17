/*
 * Builds one picture that sets side by side how a .zlv file looks on a correctly wired panel and
 * under common faults. The file's bytes are first turned into a list of tiles, each a label, a fix
 * text and a decoded picture, and the list's order decides the place in the grid. The sheet is
 * then sized from the number of tiles, and every tile is drawn into a cell of fixed size, so the
 * drawing helpers only need the cell's corner.
 */
#include "wiring_sheet.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "pixel_font.h"
#include "preview_size.h"

namespace zelvane {

namespace {

constexpr std::size_t kHeaderBytes = 3;

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

ZlvBytes ReadAsOtherMode(const ZlvBytes& zlv) {
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const LcdMode other = info.mode == LcdMode::OnePixelInTwoBytes ? LcdMode::TwoPixelsInThreeBytes
                                                                    : LcdMode::OnePixelInTwoBytes;
    // Works on a copy, so the caller's bytes keep their mode for the other tiles.
    ZlvBytes out = zlv;
    out[0] = static_cast<std::uint8_t>(other);
    out.resize(kHeaderBytes + static_cast<std::size_t>(info.height) * LcdRowBytes(info.width, other), 0);
    return out;
}

std::vector<WiringTile> WiringTiles(const ZlvBytes& zlv, const PanelFaults& panel) {
    const bool mode4 = ReadLcdBitmapInfo(zlv.data(), zlv.size()).mode == LcdMode::OnePixelInTwoBytes;
    // Applies one fault on its own to the original bytes, so faults never add up from tile to
    // tile.
    auto faulty = [&](const char* label, PanelFault fault) {
        return WiringTile{label, "FIX: " + Upper(PanelFaultName(fault)), ShownByPanel(zlv, {fault})};
    };
    const ZlvBytes otherMode = ReadAsOtherMode(zlv);
    std::vector<WiringTile> tiles;
    tiles.push_back({"RIGHT", "", ShownByPanel(zlv, {})});
    tiles.push_back(faulty("RED AND BLUE\nSWAPPED", PanelFault::RedBlue));
    tiles.push_back(faulty(mode4 ? "PIXEL BYTES\nSWAPPED" : "BYTE PAIRS\nSWAPPED", PanelFault::Bytes));
    tiles.push_back(faulty("NIBBLES\nSWAPPED", PanelFault::Nibbles));
    tiles.push_back(faulty("PAIR ORDER\nSWAPPED", PanelFault::Pairs));
    // Not made by the helper above: the mode is no PanelFault, so the fix is an option and carries
    // no "FIX: ".
    tiles.push_back({mode4 ? "MODE 4 READ\nAS MODE 2" : "MODE 2 READ\nAS MODE 4",
                     mode4 ? "DROP --TWO-BYTES" : "ADD --TWO-BYTES",
                     DecodeLcdBitmap(otherMode.data(), otherMode.size())});
    tiles.push_back(faulty("MIRRORED\nSCAN", PanelFault::Mirrored));
    tiles.push_back(faulty("UPSIDE-DOWN\nSCAN", PanelFault::UpsideDown));
    // Makes nine tiles instead of eight; both fill three rows, so the sheet keeps its size.
    if (!panel.IsEmpty())
        tiles.push_back({"THE PANEL OF\n--PANEL-FIX", Upper(PanelFaultList(panel)), ShownByPanel(zlv, panel)});
    return tiles;
}

namespace {

constexpr std::int32_t kColumns = 3;
constexpr std::int32_t kMargin = 10;
constexpr std::int32_t kGap = 12;
constexpr std::int32_t kLabelScale = 2;
constexpr std::int32_t kLineHeight = (kGlyphHeight + 2) * kLabelScale;
// Two label lines, one fix line and 4 spare pixels, which also take the frame's top edge.
constexpr std::int32_t kLabelHeight = 3 * kLineHeight + 4;
constexpr std::int32_t kCellHeight = kLabelHeight + kPanelEdge;
constexpr Rgb kGround{0x20, 0x20, 0x20};
constexpr Rgb kInk{0xFF, 0xFF, 0xFF};
constexpr Rgb kFixInk{0xFF, 0xDD, 0x00};
constexpr Rgb kFrame{0x80, 0x80, 0x80};

void DrawLabel(Picture& sheet, std::int32_t x, std::int32_t y, const std::string& label) {
    std::size_t start = 0;
    // With "NIBBLES\nSWAPPED" (15 characters) the lines end at 7 and 15, then start becomes 16 and
    // the loop stops. An empty label still makes one pass.
    for (std::int32_t line = 0; start <= label.size(); ++line) {
        const std::size_t end = std::min(label.find('\n', start), label.size());
        DrawText(sheet, x, y + line * kLineHeight, label.substr(start, end - start), kInk, kLabelScale);
        start = end + 1;
    }
}

// On the label's third line; too wide for it at 2x, at 1x on two lines,
// broken after the last comma that lets the first line fit.
void DrawFix(Picture& sheet, std::int32_t x, std::int32_t y, const std::string& fix) {
    if (TextWidth(fix, kLabelScale) <= kPanelEdge)
        return DrawText(sheet, x, y, fix, kFixInk, kLabelScale);
    std::size_t cut = fix.size();
    while (TextWidth(fix.substr(0, cut)) > kPanelEdge) {
        // Searching from cut - 2 steps over the comma that ends the current piece: "A,B,C" is cut
        // to "A,B," and then "A,". The test on cut keeps the unsigned subtraction from wrapping.
        // Without a comma one character is dropped at a time.
        const std::size_t comma = cut > 1 ? fix.rfind(',', cut - 2) : std::string::npos;
        cut = comma == std::string::npos ? cut - 1 : comma + 1;
    }
    DrawText(sheet, x, y, fix.substr(0, cut), kFixInk);
    // Two 1x lines are exactly as high as one 2x line. If everything fitted on the first, cut
    // equals the size and this text is empty.
    DrawText(sheet, x, y + kGlyphHeight + 2, fix.substr(cut), kFixInk);
}

void DrawTile(Picture& sheet, std::int32_t x, std::int32_t y, const Picture& tile) {
    // Filled first and then covered by the tile's pixels, which leaves a border one pixel wide.
    FillRect(sheet, x - 1, y - 1, tile.Width() + 2, tile.Height() + 2, kFrame);
    for (std::int32_t ty = 0; ty < tile.Height(); ++ty)
        for (std::int32_t tx = 0; tx < tile.Width(); ++tx)
            sheet.SetPixel(x + tx, y + ty, tile.PixelAt(tx, ty));
}

}  // namespace

Picture WiringSheet(const ZlvBytes& zlv, const PanelFaults& panel) {
    const std::vector<WiringTile> tiles = WiringTiles(zlv, panel);
    // Rounds up, so a partly filled last row still counts: 8 tiles give (8 + 2) / 3 = 3 rows.
    const std::int32_t rows = (static_cast<std::int32_t>(tiles.size()) + kColumns - 1) / kColumns;
    Picture sheet(2 * kMargin + kColumns * kPanelEdge + (kColumns - 1) * kGap,
                  2 * kMargin + rows * kCellHeight + (rows - 1) * kGap, kGround);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::int32_t column = static_cast<std::int32_t>(i) % kColumns, row = static_cast<std::int32_t>(i) / kColumns;
        const std::int32_t x = kMargin + column * (kPanelEdge + kGap), y = kMargin + row * (kCellHeight + kGap);
        DrawLabel(sheet, x, y, tiles[i].label);
        // Fixed at the third line even under a one-line label, so fixes line up across a row.
        DrawFix(sheet, x, y + 2 * kLineHeight, tiles[i].fix);
        DrawTile(sheet, x, y + kLabelHeight, tiles[i].shown);
    }
    return sheet;
}

}  // namespace zelvane
