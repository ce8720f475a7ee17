#pragma once
// Small test pictures and encoders for them, written here so each fixture's
// bytes are known exactly.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace testpics {

constexpr zelvane::Rgb kRed{255, 0, 0};
constexpr zelvane::Rgb kBlue{0, 0, 255};

// A red "F" on blue, 6 x 5: flips, transposes, off-by-ones and red/blue
// swaps all change it.
zelvane::Picture LetterF();

// Any picture of a few colours, for the palette encoders.
std::string EncodeBmp24(const zelvane::Picture& picture, bool bottomUp);
std::string EncodeBmp8(const zelvane::Picture& picture);  // 8-bit palette, bottom-up
std::string EncodePngRgb(const zelvane::Picture& picture);
std::string EncodePngPalette4(const zelvane::Picture& picture);  // 4-bit palette
// alpha holds one value per pixel, row by row.
std::string EncodePngRgba(const zelvane::Picture& picture, const std::vector<std::uint8_t>& alpha);
// An animated GIF with a global colour table; every frame the same size.
std::string EncodeGif(const std::vector<zelvane::Picture>& frames);

}  // namespace testpics
