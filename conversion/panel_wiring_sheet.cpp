/*
 * Pictures how a panel would show its test card under each wiring or setup fault, beside the
 * option that corrects it. PanelWiringTiles builds one CardOnPanel, whose card and packed bytes
 * the tiles are made from, and runs fault sets and turns through AddTile, which shrinks each
 * result and folds look-alikes. PanelWiringSheet then turns the fixes into labels, sizes its cells
 * by the tallest label, and paints title, labels and tiles onto one sheet. The order of tiles
 * matters: the first is the faultless one, and a later look-alike joins the earlier tile.
 */
#include "panel_wiring_sheet.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "orientation.h"
#include "panel_test_card.h"
#include "pixel_font.h"

namespace zelvane {

namespace {

// The trailing space belongs to the prefix: the option builders join the value straight onto it,
// and AddFixLines strips the same length off again.
const char* const kPanelFix = "--panel-fix ";
const char* const kRotate = "--rotate ";

bool SamePixels(const Picture& a, const Picture& b) {
    // Sizes come first because the row comparison uses a's width and height for b too, and would
    // run past the end of a smaller b.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y)))
            return false;
    return true;
}

// Gives no rgb444 mode, so PanelLayout's default holds, and packing and showing both take it from
// this one layout.
PanelLayout LayoutOf(const PanelSpec& panel) { return {panel.format, panel.width, panel.height}; }

// The panel's card and its plain data, made once for all of a sheet's tiles.
class CardOnPanel {
public:
    explicit CardOnPanel(const PanelSpec& panel)
        : m_layout(LayoutOf(panel)),
          m_card(MakeTestCardForPanel(panel.width, panel.height, panel.format)),
          m_plain(PackPanelPicture(m_card, m_layout.format, m_layout.rgb444Mode)) {}

    // Starts from the correctly packed bytes and leaves them as they are, so no fault set carries
    // over into the next tile.
    Picture WithFaults(const PanelFaults& faults) const {
        return ShownByPanelData(AsReadByPanel(m_plain, m_layout, faults), m_layout);
    }

    // The card is turned before it is packed, so the tile goes through the same loss of colour
    // depth as the right one. A quarter turn swaps the sides while m_layout keeps them, which is
    // why PanelWiringTiles asks for turns only on a square panel.
    Picture Turned(Rotation turned) const {
        const Picture turnedCard = TurnUpright(m_card, TurnOrientation({turned, Flip::None}));
        return ShownByPanelData(PackPanelPicture(turnedCard, m_layout.format, m_layout.rgb444Mode), m_layout);
    }

    // A turn takes precedence and the faults are then not looked at; PanelWiringTiles sets at most
    // one of the two.
    Picture Shown(const PanelWiringTile& tile) const {
        return tile.turned == Rotation::None ? WithFaults(tile.faults) : Turned(tile.turned);
    }

private:
    // The order of these members matters: they are initialised as declared, and m_plain is packed
    // from m_layout and m_card.
    PanelLayout m_layout;
    Picture m_card;
    PanelData m_plain;
};

// Folds the tile into an earlier one that looks the same, else adds it. Only
// shrunk tiles are kept, so a tile alike at the sheet's size is made again at
// the panel's to tell whether the two truly look the same.
void AddTile(std::vector<PanelWiringTile>& tiles, PanelWiringTile tile, const CardOnPanel& card,
             std::int32_t factor) {
    Picture full = card.Shown(tile);
    tile.shown = ShrinkTile(full, factor);
    // The cheap comparison of shrunk tiles runs first, and the earlier tile is made again only
    // after a match. At factor 1 the shrunk tile is the full picture, so nothing needs making
    // again.
    for (PanelWiringTile& earlier : tiles)
        if (SamePixels(earlier.shown, tile.shown) && (factor == 1 || SamePixels(card.Shown(earlier), full))) {
            // The earlier tile keeps its own fix as the main one, and the new tile's picture is
            // dropped.
            earlier.otherFixes.push_back(tile.fix);
            return;
        }
    tiles.push_back(std::move(tile));
}

}  // namespace

// Packs the card afresh on each call; PanelWiringTiles shares one CardOnPanel instead.
Picture CardShownWithFaults(const PanelSpec& panel, const PanelFaults& faults) {
    return CardOnPanel(panel).WithFaults(faults);
}

Picture CardShownTurned(const PanelSpec& panel, Rotation turned) { return CardOnPanel(panel).Turned(turned); }

std::string PanelFixOption(const PanelFaults& faults) { return kPanelFix + PanelFaultList(faults); }

std::string RotateFixOption(Rotation turned) {
    // The fix is what is left of a full turn: shown 90 clockwise, the card needs 360 - 90 = 270
    // more.
    switch (turned) {
    case Rotation::None: return "";
    case Rotation::Clockwise90: return std::string(kRotate) + "270";
    case Rotation::Clockwise180: return std::string(kRotate) + "180";
    case Rotation::Clockwise270: return std::string(kRotate) + "90";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::vector<PanelWiringTile> PanelWiringTiles(const PanelSpec& panel) {
    const CardOnPanel card(panel);
    const std::int32_t factor = TileShrinkFactor(panel.width, panel.height);
    std::vector<PanelWiringTile> tiles;
    // The faultless set gets an empty fix, which LabelLines takes as the sign of the right tile.
    auto addFaults = [&](const PanelFaults& faults) {
        AddTile(tiles, {faults, Rotation::None, faults.IsEmpty() ? "" : PanelFixOption(faults), {}, {}}, card, factor);
    };
    // The right tile, single faults, pairs and turns go in that order, so among look-alikes the
    // simplest fix heads the tile. With 4 possible faults that is 1 + 4 + 6 = 11 tiles, and 3 more
    // on a square panel, before any fold.
    addFaults({});
    const std::vector<PanelFault> possible = FaultsPossibleOn(panel.format);
    for (PanelFault fault : possible)
        addFaults({fault});
    for (std::size_t first = 0; first < possible.size(); ++first)
        for (std::size_t second = first + 1; second < possible.size(); ++second)
            addFaults({possible[first], possible[second]});
    if (panel.width == panel.height)
        for (Rotation turned : {Rotation::Clockwise90, Rotation::Clockwise180, Rotation::Clockwise270})
            AddTile(tiles, {{}, turned, RotateFixOption(turned), {}, {}}, card, factor);
    return tiles;
}

namespace {

constexpr std::int32_t kMostTileEdge = 160;

}  // namespace

std::int32_t TileShrinkFactor(std::int32_t width, std::int32_t height) {
    const std::int32_t longer = std::max(width, height);
    // Division rounded up: a longer side of 160 gives 319 / 160 = 1, 161 gives 2 and 480 gives 3.
    // The lower bound of 1 covers an empty panel, where the division gives 0.
    return std::max<std::int32_t>(1, (longer + kMostTileEdge - 1) / kMostTileEdge);
}

Picture ShrinkTile(const Picture& picture, std::int32_t factor) {
    if (factor <= 1)
        return picture;
    // Rounded up so that a partial last block still gets a pixel: 161 pixels at factor 2 become
    // 81, the last one made from a single column.
    Picture out((picture.Width() + factor - 1) / factor, (picture.Height() + factor - 1) / factor);
    for (std::int32_t oy = 0; oy < out.Height(); ++oy)
        for (std::int32_t ox = 0; ox < out.Width(); ++ox) {
            const std::int32_t x0 = ox * factor, y0 = oy * factor;
            const std::int32_t x1 = std::min(x0 + factor, picture.Width()), y1 = std::min(y0 + factor, picture.Height());
            std::uint32_t sum[3] = {0, 0, 0};
            for (std::int32_t y = y0; y < y1; ++y)
                for (std::int32_t x = x0; x < x1; ++x) {
                    const Rgb p = picture.PixelAt(x, y);
                    sum[0] += p.red;
                    sum[1] += p.green;
                    sum[2] += p.blue;
                }
            // The number of pixels really summed, smaller for blocks cut at the edge; dividing by
            // factor * factor would darken those. It is at least 1, since each block starts inside
            // the picture.
            const std::uint32_t n = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            // Adding half of n rounds to nearest: a total of 510 over 4 pixels gives 512 / 4 =
            // 128.
            auto mean = [n](std::uint32_t total) { return static_cast<std::uint8_t>((total + n / 2) / n); };
            out.SetPixel(ox, oy, {mean(sum[0]), mean(sum[1]), mean(sum[2])});
        }
    return out;
}

namespace {

constexpr std::int32_t kMostColumns = 6;
constexpr std::int32_t kLeastColumnWidth = 120;
constexpr std::int32_t kMargin = 10;
constexpr std::int32_t kGap = 12;
constexpr std::int32_t kScale = 2;
// Two blank font rows, 4 pixels at this scale, part one line from the next.
constexpr std::int32_t kLineHeight = (kGlyphHeight + 2) * kScale;
constexpr Rgb kGround{0x20, 0x20, 0x20};
constexpr Rgb kInk{0xFF, 0xFF, 0xFF};
constexpr Rgb kFixInk{0xFF, 0xDD, 0x00};
constexpr Rgb kFrame{0x80, 0x80, 0x80};

struct LabelLine {
    std::string text;
    Rgb ink;
};

// Works on its own copy, so the tile's fix keeps the spelling of the option itself.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text in lines of at most `width` pixels, broken after commas (a
// single name too wide is left whole: the font draws it cut).
std::vector<std::string> BreakAfterCommas(const std::string& text, std::int32_t width) {
    // Starts with one empty line to append to, so an empty text gives one empty line rather than
    // none.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma + 1;
        const std::string piece = text.substr(start, end - start);
        // Each piece keeps its comma and is measured with it. The test for an empty line stops a
        // first piece that is too wide from leaving a blank line above it.
        if (!lines.back().empty() && TextWidth(lines.back() + piece, kScale) > width)
            lines.emplace_back();
        lines.back() += piece;
        start = end;
    }
    return lines;
}

// "--panel-fix a,b" as "PANEL-FIX" over "A,B"; "--rotate N" as "ROTATE N"; each after `lead`.
void AddFixLines(std::vector<LabelLine>& lines, const std::string& fix, const std::string& lead, std::int32_t width) {
    // rfind with position 0 can match only at the start, so this asks whether the fix begins with
    // the rotate prefix. "--rotate 180" with the lead "OR " becomes "OR ROTATE 180".
    if (fix.rfind(kRotate, 0) == 0)
        return lines.push_back({lead + "ROTATE " + fix.substr(std::string(kRotate).size()), kFixInk});
    lines.push_back({lead + "PANEL-FIX", kInk});
    // Takes for granted that a fix which is not a turn begins with the panel-fix prefix, as
    // PanelFixOption writes it. The lead stays on the heading and is not repeated on the fault
    // lines.
    for (const std::string& line : BreakAfterCommas(Upper(fix.substr(std::string(kPanelFix).size())), width))
        lines.push_back({line, kFixInk});
}

std::vector<LabelLine> LabelLines(const PanelWiringTile& tile, std::int32_t width) {
    std::vector<LabelLine> lines;
    // A tile gets at least one line. Look-alikes of the right tile are listed under "RIGHT" in the
    // same way as under a fix.
    if (tile.fix.empty())
        lines.push_back({"RIGHT", kInk});
    else
        AddFixLines(lines, tile.fix, "", width);
    for (const std::string& other : tile.otherFixes)
        AddFixLines(lines, other, "OR ", width);
    return lines;
}

void DrawTile(Picture& sheet, std::int32_t x, std::int32_t y, const Picture& tile) {
    // Fills a block one pixel larger on each side, then copies the tile over its middle, which
    // leaves the thin frame. The row copy does not clip, so the caller must have sized the sheet
    // to hold the tile.
    FillRect(sheet, x - 1, y - 1, tile.Width() + 2, tile.Height() + 2, kFrame);
    for (std::int32_t ty = 0; ty < tile.Height(); ++ty)
        std::copy(tile.Row(ty), tile.Row(ty) + tile.Width(), sheet.Row(y + ty) + x);
}

std::string SheetTitle(const PanelSpec& panel) {
    return "WIRING SHEET: " + Upper(panel.name) + " " + std::to_string(panel.width) + "X" +
           std::to_string(panel.height) + " " + Upper(PanelFormatName(panel.format));
}

}  // namespace

Picture PanelWiringSheet(const PanelSpec& panel) {
    const std::vector<PanelWiringTile> tiles = PanelWiringTiles(panel);
    // There is a first tile even for a panel with no possible faults, and its size stands for the
    // rest, since they share one layout and one shrink factor.
    const std::int32_t tileWidth = tiles[0].shown.Width(), tileHeight = tiles[0].shown.Height();
    const std::int32_t columnWidth = std::max(tileWidth, kLeastColumnWidth);
    std::vector<std::vector<LabelLine>> labels;
    std::size_t mostLines = 1;
    for (const PanelWiringTile& tile : tiles) {
        labels.push_back(LabelLines(tile, columnWidth));
        mostLines = std::max(mostLines, labels.back().size());
    }
    const std::int32_t count = static_cast<std::int32_t>(tiles.size());
    // count is at least 1, so columns is too and the division holds. The rows are rounded up: 11
    // tiles make 6 columns and 2 rows.
    const std::int32_t columns = std::min(count, kMostColumns), rows = (count + columns - 1) / columns;
    // The tallest label sets the height for every cell, so the tiles of a row line up. The 2 extra
    // pixels leave room for the frame line that DrawTile puts above the tile.
    const std::int32_t labelHeight = static_cast<std::int32_t>(mostLines) * kLineHeight + 2;
    const std::int32_t cellHeight = labelHeight + tileHeight, titleHeight = kLineHeight + kGap;
    const std::string title = SheetTitle(panel);
    // Wide enough for the columns or the title, whichever needs more. Six columns of 128 pixels
    // take 20 + 768 + 60 = 848.
    Picture sheet(std::max(2 * kMargin + columns * columnWidth + (columns - 1) * kGap,
                           2 * kMargin + TextWidth(title, kScale)),
                  2 * kMargin + titleHeight + rows * cellHeight + (rows - 1) * kGap, kGround);
    DrawText(sheet, kMargin, kMargin, title, kInk, kScale);
    for (std::int32_t i = 0; i < count; ++i) {
        // Tiles fill row by row: with 6 columns, tile 7 lands in column 1 of row 1, both counted
        // from 0.
        const std::int32_t x = kMargin + (i % columns) * (columnWidth + kGap);
        const std::int32_t y = kMargin + titleHeight + (i / columns) * (cellHeight + kGap);
        const std::vector<LabelLine>& label = labels[static_cast<std::size_t>(i)];
        for (std::size_t line = 0; line < label.size(); ++line)
            DrawText(sheet, x, y + static_cast<std::int32_t>(line) * kLineHeight, label[line].text, label[line].ink,
                     kScale);
        DrawTile(sheet, x, y + labelHeight, tiles[static_cast<std::size_t>(i)].shown);
    }
    return sheet;
}

}  // namespace zelvane
