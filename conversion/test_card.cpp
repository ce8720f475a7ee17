#include "test_card.h"

#include <cstdint>
#include <string>

#include "pixel_font.h"
#include "preview_size.h"

namespace zelvane {

namespace {

constexpr std::int32_t kLevels = 16;
constexpr std::int32_t kEdge = kPanelEdge;

constexpr std::uint8_t Level(std::int32_t level) { return static_cast<std::uint8_t>(level * 17); }

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{Level(15), Level(15), Level(15)};
constexpr Rgb kBackground{Level(6), Level(6), Level(6)};
constexpr Rgb kRed{Level(15), 0, 0};
constexpr Rgb kBlue{0, 0, Level(15)};

void DrawFrame(Picture& card) {
    FillRect(card, 0, 0, kEdge, 1, kWhite);
    FillRect(card, 0, kEdge - 1, kEdge, 1, kWhite);
    FillRect(card, 0, 0, 1, kEdge, kWhite);
    FillRect(card, kEdge - 1, 0, 1, kEdge, kWhite);
}

// An "F" top left, an arrow pointing up top right, with the card's title between.
void DrawHeader(Picture& card) {
    FillRect(card, 2, 2, 2, 9, kWhite);
    FillRect(card, 2, 2, 7, 2, kWhite);
    FillRect(card, 2, 6, 5, 2, kWhite);
    DrawText(card, 13, 4, "ZLV TEST CARD", kWhite);
    for (std::int32_t i = 0; i < 5; ++i)
        FillRect(card, 121 - i, 2 + i, 2 * i + 1, 1, kWhite);
    FillRect(card, 120, 7, 3, 4, kWhite);
    DrawText(card, 109, 4, "UP", kWhite);
}

// Rows of the 16 levels of red, green, blue and grey, 8 pixels a step, with
// the step's hex digit under the last row.
void DrawRamps(Picture& card) {
    const std::int32_t top = 13, rowHeight = 7;
    for (std::int32_t q = 0; q < kLevels; ++q) {
        const std::int32_t x = 1 + 8 * q;
        const std::uint8_t v = Level(q);
        FillRect(card, x, top, 8, rowHeight, {v, 0, 0});
        FillRect(card, x, top + rowHeight, 8, rowHeight, {0, v, 0});
        FillRect(card, x, top + 2 * rowHeight, 8, rowHeight, {0, 0, v});
        FillRect(card, x, top + 3 * rowHeight, 8, rowHeight, {v, v, v});
        DrawText(card, x + 2, top + 4 * rowHeight + 1, std::string(1, "0123456789ABCDEF"[q]), kWhite);
    }
}

void DrawPatches(Picture& card) {
    const struct {
        const char* name;
        Rgb colour;
        Rgb ink;
    } patches[] = {
        {"RED", kRed, kWhite},
        {"GREEN", {0, Level(15), 0}, kBlack},
        {"BLUE", kBlue, kWhite},
        {"CYAN", {0, Level(15), Level(15)}, kBlack},
        {"MAGENTA", {Level(15), 0, Level(15)}, kWhite},
        {"YELLOW", {Level(15), Level(15), 0}, kBlack},
        {"WHITE", kWhite, kBlack},
        {"BLACK", kBlack, kWhite},
    };
    const std::int32_t top = 49, width = 31, height = 20;
    for (std::int32_t i = 0; i < 8; ++i) {
        const std::int32_t x = 1 + 32 * (i % 4), y = top + (height + 1) * (i / 4);
        FillRect(card, x, y, width, height, patches[i].colour);
        DrawText(card, x + (width - TextWidth(patches[i].name)) / 2, y + 8, patches[i].name, patches[i].ink);
    }
}

// Red at even x, blue at odd x: a mode-2 pair is (red, blue) when read right.
void DrawPairStripe(Picture& card) {
    DrawText(card, 2, 92, "PAIRS: RED THEN BLUE", kWhite);
    for (std::int32_t x = 1; x < kEdge - 1; ++x)
        FillRect(card, x, 98, 1, 8, x % 2 == 0 ? kRed : kBlue);
}

// An arrow pointing right bottom left, a red square in the bottom-right corner.
void DrawFooter(Picture& card) {
    FillRect(card, 2, 116, 18, 3, kWhite);
    for (std::int32_t i = 0; i < 5; ++i)
        FillRect(card, 20 + i, 113 + i, 1, 9 - 2 * i, kWhite);
    DrawText(card, 29, 115, "LEFT TO RIGHT", kWhite);
    FillRect(card, 119, 119, 10, 10, kRed);
}

}  // namespace

Picture MakePanelTestCard() {
    Picture card(kEdge, kEdge, kBackground);
    DrawHeader(card);
    DrawRamps(card);
    DrawPatches(card);
    DrawPairStripe(card);
    DrawFooter(card);
    DrawFrame(card);
    return card;
}

}  // namespace zelvane
