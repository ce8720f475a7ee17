#pragma once
// A .zlv given as an input: taken as it is, checked, in place of a picture.
// Every program tells one by the same rule, its content, never its name.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lcd_bitmap_file.h"
#include "picture_converter.h"
#include "preview_size.h"

namespace zelvane {

// The longest .zlv: 130 x 130 pixels in mode 4.
constexpr std::size_t kLongestZlv = 3 + kPanelEdge * kMaxLcdRowBytes;

// The rule: a .zlv starts with its mode byte, 2 or 4, which no picture
// format does. Whether it is well-formed is ZlvAsItIs's to say.
bool LooksLikeZlv(const std::uint8_t* bytes, std::size_t size);

// A .zlv as it is, checked: the converted picture of any output format.
// Throws ConversionError "not a well-formed .zlv file (...)".
ConvertedPicture ZlvAsItIs(std::vector<std::uint8_t> bytes);

// A .zlv input made for the options' panel: ZlvAsItIs, then MadeForThePanel
// (--rotate, --flip, --panel-fix; no other option applies). Throws as ZlvAsItIs.
ConvertedPicture ConvertZlv(std::vector<std::uint8_t> bytes, const ConvertOptions& options);

}  // namespace zelvane
