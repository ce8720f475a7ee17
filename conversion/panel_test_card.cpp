/*
 * Draws a test card to fit a panel's width, height and pixel format. MakeTestCardForPanel checks
 * the layout, hands the square rgb444 panel of side kPanelEdge to a ready-made card, and sends
 * other panels to ColourCard or GreyCard. Both build a Card, which pairs the picture with a stroke
 * and a text scale taken from its shorter side, and pass it through helpers that paint straight
 * into it. The height is cut at its quarters into a header, two bands of patterns and a footer.
 * The frame comes last because the patterns run to the picture's edges and would cover it.
 */
#include "panel_test_card.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "pixel_font.h"
#include "preview_size.h"
#include "test_card.h"

namespace zelvane {

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
// Neither black nor white, so the black and white bars and the frame stand out from the colour
// card's ground.
constexpr Rgb kColourGround{0x44, 0x44, 0x44};
constexpr Rgb kRed{0xFF, 0, 0};
constexpr Rgb kBlue{0, 0, 0xFF};

// A card's sizes: `unit` grows with the panel, so marks keep their share of it.
struct Card {
    Picture picture;
    std::int32_t unit;       // a mark's stroke
    std::int32_t textScale;  // the font's scale for titles
};

Card NewCard(std::int32_t width, std::int32_t height, Rgb ground) {
    // The shorter side decides: 128 x 160 gives unit 4 and text scale 2, 240 x 320 gives 7 and 3.
    // On small panels the divisions can reach 0, and the lower bound of 1 keeps strokes and text
    // from vanishing.
    const std::int32_t unit = std::max<std::int32_t>(1, std::min(width, height) / 32);
    return {Picture(width, height, ground), unit, std::max<std::int32_t>(1, unit / 2)};
}

std::int32_t Width(const Card& card) { return card.picture.Width(); }
std::int32_t Height(const Card& card) { return card.picture.Height(); }

// The line is one pixel wide whatever the unit, on the outermost rows and columns, so a picture
// shifted by a single pixel loses a side of it.
void DrawFrame(Card& card, Rgb colour) {
    const std::int32_t w = Width(card), h = Height(card);
    FillRect(card.picture, 0, 0, w, 1, colour);
    FillRect(card.picture, 0, h - 1, w, 1, colour);
    FillRect(card.picture, 0, 0, 1, h, colour);
    FillRect(card.picture, w - 1, 0, 1, h, colour);
}

// An "F" of strokes one unit wide, 4 units wide and 5 tall, its corner at (x, y).
void DrawF(Card& card, std::int32_t x, std::int32_t y, Rgb colour) {
    const std::int32_t u = card.unit;
    FillRect(card.picture, x, y, u, 5 * u, colour);
    FillRect(card.picture, x, y, 4 * u, u, colour);
    FillRect(card.picture, x, y + 2 * u, 3 * u, u, colour);
}

// An arrow pointing up, 4 units wide and 5 tall, its top at (centreX, top).
void DrawUpArrow(Card& card, std::int32_t centreX, std::int32_t top, Rgb colour) {
    const std::int32_t u = card.unit;
    // The head widens by a pixel on each side per row: at unit 4 its 8 rows are 1, 3 and so on up
    // to 15 pixels wide. The shaft takes the other 3 units of the height.
    for (std::int32_t i = 0; i < 2 * u; ++i)
        FillRect(card.picture, centreX - i, top + i, 2 * i + 1, 1, colour);
    FillRect(card.picture, centreX - u / 2, top + 2 * u, u, 3 * u, colour);
}

// An arrow pointing right, 5 units wide and 4 tall, its left end at (left, centreY).
void DrawRightArrow(Card& card, std::int32_t left, std::int32_t centreY, Rgb colour) {
    const std::int32_t u = card.unit;
    FillRect(card.picture, left, centreY - u / 2, 3 * u, u, colour);
    // The head's columns shrink toward the tip: at unit 4 the first is 2 * 7 + 1 = 15 pixels tall
    // and the eighth is 1.
    for (std::int32_t i = 0; i < 2 * u; ++i)
        FillRect(card.picture, left + 3 * u + i, centreY - (2 * u - 1 - i), 1, 2 * (2 * u - 1 - i) + 1, colour);
}

std::int32_t TextHeight(std::int32_t scale) { return kGlyphHeight * scale; }

// Text centred on centreX at `scale`, or at 1 where that is too wide for
// `room` pixels; left out where even that is.
void DrawCentredText(Card& card, std::int32_t centreX, std::int32_t y, std::int32_t room, const std::string& text,
                     Rgb colour, std::int32_t scale) {
    // The scale falls straight to 1 with no step between, and the width is then measured again
    // because it depends on the scale.
    if (TextWidth(text, scale) > room)
        scale = 1;
    const std::int32_t width = TextWidth(text, scale);
    if (width <= room)
        DrawText(card.picture, centreX - width / 2, y, text, colour, scale);
}

std::string Upper(std::string text) {
    // std::toupper needs a value that fits an unsigned char (or EOF), and a plain char may be
    // negative, hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The marks of the top quarter: "F" top left, an arrow up top right, the
// title and the panel between them.
void DrawHeader(Card& card, PanelFormat format, Rgb ink) {
    const std::int32_t w = Width(card), h = Height(card), u = card.unit, s = card.textScale;
    // Leaves one unit of ground between the frame's pixel and the marks.
    const std::int32_t margin = u + 1;
    DrawF(card, margin, margin, ink);
    DrawUpArrow(card, w - 1 - margin - 2 * u, margin, ink);
    // Keeps the text off the "F" and the arrow: each side gives up the margin, the mark's 4 units,
    // and a gap of one unit and a pixel. At 128 x 160 that leaves 128 - 2 * (5 + 20 + 1) = 76
    // pixels.
    const std::int32_t room = w - 2 * (margin + 5 * u + 1);
    const std::int32_t lineHeight = TextHeight(s) + s + 1;
    // The next band starts at h / 4 and is painted later, so a line that would reach past it is
    // left out. The test uses the full scale even where DrawCentredText then drops to 1.
    if (margin + TextHeight(s) <= h / 4)
        DrawCentredText(card, w / 2, margin, room, "TEST CARD", ink, s);
    if (margin + lineHeight + TextHeight(s) <= h / 4)
        DrawCentredText(card, w / 2, margin + lineHeight, room,
                        std::to_string(w) + "X" + std::to_string(h) + " " + Upper(PanelFormatName(format)), ink, s);
}

// The band [top, bottom) of the card, w wide, split into n columns.
std::int32_t ColumnLeft(std::int32_t width, std::int32_t i, std::int32_t n) { return width * i / n; }

void DrawColourBars(Card& card, std::int32_t top, std::int32_t bottom) {
    const struct {
        char initial;
        Rgb colour;
        Rgb ink;
    } bars[] = {
        {'R', kRed, kWhite},          {'G', {0, 0xFF, 0}, kBlack},    {'B', kBlue, kWhite},
        {'C', {0, 0xFF, 0xFF}, kBlack}, {'M', {0xFF, 0, 0xFF}, kWhite}, {'Y', {0xFF, 0xFF, 0}, kBlack},
        {'W', kWhite, kBlack},        {'K', kBlack, kWhite},
    };
    const std::int32_t w = Width(card), s = card.textScale;
    for (std::int32_t i = 0; i < 8; ++i) {
        // Each bar ends where the next begins and the last ends at w, so a width that 8 does not
        // divide leaves no gap: 84 pixels give edges 0, 10, 21, 31 and so on to 84.
        const std::int32_t left = ColumnLeft(w, i, 8), right = ColumnLeft(w, i + 1, 8);
        FillRect(card.picture, left, top, right - left, bottom - top, bars[i].colour);
        // The initial needs a pixel of its bar above and below, and the room passed on keeps the
        // same at the sides.
        if (TextHeight(s) + 2 <= bottom - top)
            DrawCentredText(card, (left + right) / 2, top + (bottom - top - TextHeight(s)) / 2, right - left - 2,
                            std::string(1, bars[i].initial), bars[i].ink, s);
    }
}

// 0 at the left edge to 255 at the right.
std::uint8_t RampValue(std::int32_t x, std::int32_t width) {
    // Multiplying before dividing keeps the precision: at width 128, x = 64 gives 16320 / 127 =
    // 128 and x = 127 gives 255. A width of 1 would divide by zero, so it takes full value
    // instead.
    return width <= 1 ? 0xFF : static_cast<std::uint8_t>(x * 255 / (width - 1));
}

void DrawColourRamps(Card& card, std::int32_t top, std::int32_t bottom) {
    const std::int32_t w = Width(card);
    for (std::int32_t row = 0; row < 4; ++row) {
        // Both edges come from the same formula, so the strips meet without a gap and the last one
        // ends at bottom even when 4 does not divide the band.
        const std::int32_t y0 = top + (bottom - top) * row / 4, y1 = top + (bottom - top) * (row + 1) / 4;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t v = RampValue(x, w);
            const Rgb colour = row == 0 ? Rgb{v, 0, 0} : row == 1 ? Rgb{0, v, 0} : row == 2 ? Rgb{0, 0, v} : Rgb{v, v, v};
            FillRect(card.picture, x, y0, 1, y1 - y0, colour);
        }
    }
}

// A square of a tenth of the panel's shorter side in the bottom-right corner.
std::int32_t CornerSquare(const Card& card) { return std::max<std::int32_t>(2, std::min(Width(card), Height(card)) / 10); }

void DrawColourFooter(Card& card, std::int32_t top) {
    const std::int32_t w = Width(card), h = Height(card), u = card.unit, square = CornerSquare(card);
    // Starts inside the frame, so blue at x = 1 comes first, and leaves one column of ground
    // before the red square. Alternating single pixels show whether neighbours have changed
    // places.
    for (std::int32_t x = 1; x < w - square - 2; ++x)
        FillRect(card.picture, x, top + 1, 1, u, x % 2 == 0 ? kRed : kBlue);
    // Centred between the stripe's lower edge and the frame: at 128 x 160, top is 120 and the unit
    // 4, so (125 + 159) / 2 = 142.
    DrawRightArrow(card, u + 1, (top + 1 + u + h - 1) / 2, kWhite);
    // Set one pixel in from both edges, so the frame does not eat into it.
    FillRect(card.picture, w - 1 - square, h - 1 - square, square, square, kRed);
}

Picture ColourCard(std::int32_t width, std::int32_t height, PanelFormat format) {
    Card card = NewCard(width, height, kColourGround);
    DrawHeader(card, format, kWhite);
    // Each band's bottom is the next one's top; a height of 160 puts the cuts at 40, 80 and 120.
    DrawColourBars(card, height / 4, height / 2);
    DrawColourRamps(card, height / 2, height * 3 / 4);
    DrawColourFooter(card, height * 3 / 4);
    // Replaces the outermost columns of the bars and ramps, including the ramps' end values 0 and
    // 255.
    DrawFrame(card, kWhite);
    // card.picture is a member of a local, which a return does not move by itself; without
    // std::move the pixels would be copied.
    return std::move(card.picture);
}

// A checker of unit squares in the left third, 16 grey steps in the rest.
void DrawCheckerAndSteps(Card& card, std::int32_t top, std::int32_t bottom) {
    const std::int32_t w = Width(card), u = card.unit, split = w / 3;
    // Rows count from top, so the band's first square is white wherever the band begins. The min
    // calls cut the last squares at the split and at bottom, and squares not painted show the
    // black ground.
    for (std::int32_t y = top; y < bottom; y += u)
        for (std::int32_t x = 0; x < split; x += u)
            if (((x / u) + (y - top) / u) % 2 == 0)
                FillRect(card.picture, x, y, std::min(u, split - x), std::min(u, bottom - y), kWhite);
    for (std::int32_t q = 0; q < 16; ++q) {
        const std::int32_t left = split + (w - split) * q / 16, right = split + (w - split) * (q + 1) / 16;
        // 15 * 17 = 255, so the 16 steps run evenly from black to white, on levels that 4 bits of
        // grey hold exactly.
        const std::uint8_t v = static_cast<std::uint8_t>(q * 17);
        FillRect(card.picture, left, top, right - left, bottom - top, {v, v, v});
    }
}

void DrawHalves(Card& card, std::int32_t top, std::int32_t bottom) {
    const std::int32_t w = Width(card), s = card.textScale, half = w / 2;
    // Only the left half is painted; the right one shows the ground GreyCard starts from, hence
    // its white ink. With an odd width the right half is the wider by a pixel.
    FillRect(card.picture, 0, top, half, bottom - top, kWhite);
    if (TextHeight(s) + 2 > bottom - top)
        return;
    const std::int32_t y = top + (bottom - top - TextHeight(s)) / 2;
    DrawCentredText(card, half / 2, y, half - 2, "LEFT", kBlack, s);
    DrawCentredText(card, half + (w - half) / 2, y, w - half - 2, "RIGHT", kWhite, s);
}

void DrawGreyFooter(Card& card, std::int32_t top) {
    const std::int32_t w = Width(card), h = Height(card), u = card.unit, square = CornerSquare(card);
    // With no stripe above it, the arrow is centred on the footer's whole height.
    DrawRightArrow(card, u + 1, (top + h - 1) / 2, kWhite);
    FillRect(card.picture, w - 1 - square, h - 1 - square, square, square, kWhite);
}

Picture GreyCard(std::int32_t width, std::int32_t height, PanelFormat format) {
    Card card = NewCard(width, height, kBlack);
    DrawHeader(card, format, kWhite);
    DrawCheckerAndSteps(card, height / 4, height / 2);
    DrawHalves(card, height / 2, height * 3 / 4);
    DrawGreyFooter(card, height * 3 / 4);
    DrawFrame(card, kWhite);
    return std::move(card.picture);
}

}  // namespace

Picture MakeTestCardForPanel(std::int32_t width, std::int32_t height, PanelFormat format) {
    // Comes before the size tests, so a side out of range throws even when the other is 0, and
    // before any pixels are allocated.
    CheckPanelLayout({format, width, height});
    if (format == PanelFormat::Rgb444 && width == kPanelEdge && height == kPanelEdge)
        return MakePanelTestCard();
    // Leaves before the drawing helpers, which place marks from w - 1 and h - 1 and so count on at
    // least one pixel.
    if (width == 0 || height == 0)
        return Picture(width, height);
    return InfoOf(format).grey ? GreyCard(width, height, format) : ColourCard(width, height, format);
}

}  // namespace zelvane
