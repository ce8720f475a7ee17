#pragma once
// The resized copy of a picture: area averaging with exact fractional coverage
// where a dimension shrinks, bilinear interpolation where it grows. Integer
// arithmetic throughout, so every build gives the same bytes.

#include <cstdint>

#include "picture.h"

namespace zelvane {

// A requested width or height of 0 keeps the source's size in that
// dimension. Reads every source row once, in order, and keeps no full-size
// copy. Throws std::invalid_argument for a negative size, std::length_error
// for an unaddressable result, and whatever the source throws.
Picture ResizePicture(RowSource& source, std::int32_t width, std::int32_t height);
Picture ResizePicture(const Picture& source, std::int32_t width, std::int32_t height);

}  // namespace zelvane
