#pragma once
// A 3 x 5 pixel font of capitals, digits and a little punctuation, for the
// labels drawn into pictures (the test card, the wiring sheet): drawn pixel
// by pixel, it gives the same pixels on every build and reads on the panel.

#include <cstdint>
#include <string>

#include "picture.h"

namespace zelvane {

constexpr std::int32_t kGlyphWidth = 3;
constexpr std::int32_t kGlyphHeight = 5;
constexpr std::int32_t kGlyphAdvance = kGlyphWidth + 1;  // one blank column between characters

// True for the characters the font draws: A-Z (a-z draw as capitals),
// 0-9, space and - / . : > ( ) ,.
bool FontHasGlyph(char c);

// Width in pixels of text drawn at `scale`: no trailing blank column.
std::int32_t TextWidth(const std::string& text, std::int32_t scale = 1);

// Draws text with its top-left corner at (x, y), each font pixel a
// scale x scale square; pixels outside the picture are left out. Throws
// std::invalid_argument for a character the font lacks, before drawing any.
void DrawText(Picture& picture, std::int32_t x, std::int32_t y, const std::string& text, Rgb colour,
              std::int32_t scale = 1);

// Fills the rectangle [x, x + width) x [y, y + height), clipped to the picture.
void FillRect(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              Rgb colour);

}  // namespace zelvane
