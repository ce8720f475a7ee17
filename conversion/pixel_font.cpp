/*
 * Draws text into a Picture from a constant table of strings, one per character. DrawText looks
 * each character up through FindGlyph and paints its '#' cells with FillRect, which does all the
 * clipping. The table's shape is checked at compile time, so the drawing loop indexes the strings
 * without bounds checks.
 */
#include "pixel_font.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zelvane {

namespace {

struct Glyph {
    char c;
    const char* rows;  // 5 rows of 3, '#' drawn
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."},
    {'E', "####..##.#..###"}, {'F', "####..##.#..#.."}, {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"},
    {'I', "###.#..#..#.###"}, {'J', "..#..#..##.#.#."}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
    {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."},
    {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"}, {'S', ".###...#...###."}, {'T', "###.#..#..#..#."},
    {'U', "#.##.##.##.####"}, {'V', "#.##.##.##.#.#."}, {'W', "#.##.########.#"}, {'X', "#.##.#.#.#.##.#"},
    {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}, {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"},
    {'2', "##...#.#.#..###"}, {'3', "##...#.#...###."}, {'4', "#.##.####..#..#"}, {'5', "####..##...###."},
    {'6', ".###..####.####"}, {'7', "###..#.#..#..#."}, {'8', "####.#####.####"}, {'9', "####.####..###."},
    {' ', "..............."}, {'-', "......###......"}, {'/', "..#..#.#.#..#.."}, {'.', ".............#."},
    {':', "....#.....#...."}, {'>', "#...#...#.#.#.."}, {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."},
    {',', "..........#.#.."},
};
// clang-format on

constexpr bool EveryGlyphComplete() {
    for (const Glyph& glyph : kGlyphs) {
        std::int32_t n = 0;
        // Stops at the first character that is neither '#' nor '.', the terminating null included,
        // so a short string is not read past its end.
        while (glyph.rows[n] == '#' || glyph.rows[n] == '.')
            ++n;
        // The count catches a string that is too short or too long, the second test a stray
        // character after 15 good pixels.
        if (n != kGlyphWidth * kGlyphHeight || glyph.rows[n] != '\0')
            return false;
    }
    return true;
}
static_assert(EveryGlyphComplete(), "every glyph holds 5 rows of 3 pixels");

const Glyph* FindGlyph(char c) {
    // std::toupper is undefined for negative values other than EOF, which a signed char can hold,
    // hence the cast to unsigned char first.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& glyph : kGlyphs)
        if (glyph.c == upper)
            return &glyph;
    return nullptr;
}

}  // namespace

bool FontHasGlyph(char c) { return FindGlyph(c) != nullptr; }

std::int32_t TextWidth(const std::string& text, std::int32_t scale) {
    // The formula below would give -scale for empty text.
    if (text.empty())
        return 0;
    // Three characters at scale 2 give (3 * 4 - 1) * 2 = 22 pixels.
    return (static_cast<std::int32_t>(text.size()) * kGlyphAdvance - 1) * scale;
}

void FillRect(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              Rgb colour) {
    // With x = -2 and width 5, columns 0 to 2 are filled; a rectangle wholly outside leaves an
    // empty range, so the loops do nothing.
    const std::int32_t left = std::max(x, 0), right = std::min(x + width, picture.Width());
    const std::int32_t top = std::max(y, 0), bottom = std::min(y + height, picture.Height());
    for (std::int32_t row = top; row < bottom; ++row)
        for (std::int32_t column = left; column < right; ++column)
            picture.SetPixel(column, row, colour);
}

void DrawText(Picture& picture, std::int32_t x, std::int32_t y, const std::string& text, Rgb colour,
              std::int32_t scale) {
    // Checking the whole text first also lets the loop below use FindGlyph's result without a null
    // test.
    for (char c : text)
        if (!FindGlyph(c))
            throw std::invalid_argument(std::string("the pixel font has no glyph for '") + c + "'");
    for (char c : text) {
        const char* rows = FindGlyph(c)->rows;
        for (std::int32_t gy = 0; gy < kGlyphHeight; ++gy)
            for (std::int32_t gx = 0; gx < kGlyphWidth; ++gx)
                if (rows[gy * kGlyphWidth + gx] == '#')
                    FillRect(picture, x + gx * scale, y + gy * scale, scale, scale, colour);
        x += kGlyphAdvance * scale;
    }
}

}  // namespace zelvane
