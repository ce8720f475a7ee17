#pragma once
// How a stored picture is turned to stand upright: the eight values of the
// Exif/TIFF orientation tag. The name says what a viewer does to the stored
// pixels; the stored row 0 is then found at the place the tag's own
// definition gives:
//
//   1 Normal          row 0 at the top, column 0 at the left
//   2 MirrorX         row 0 at the top, column 0 at the right
//   3 Rotate180       row 0 at the bottom, column 0 at the right
//   4 MirrorY         row 0 at the bottom, column 0 at the left
//   5 Transpose       row 0 at the left, column 0 at the top
//   6 Rotate90        row 0 at the right, column 0 at the top (turned clockwise)
//   7 Transverse      row 0 at the right, column 0 at the bottom
//   8 Rotate270       row 0 at the left, column 0 at the bottom (turned anticlockwise)

#include <cstdint>

#include "picture.h"

namespace zelvane {

enum class Orientation : std::uint8_t {
    Normal = 1,
    MirrorX = 2,
    Rotate180 = 3,
    MirrorY = 4,
    Transpose = 5,
    Rotate90 = 6,
    Transverse = 7,
    Rotate270 = 8,
};

// The tag's value as an Orientation; anything outside 1 ... 8 is Normal.
Orientation OrientationFromTag(std::uint32_t value);

// True for 5 ... 8: the upright picture's width is the stored height.
bool SwapsSides(Orientation orientation);

// The stored picture as it stands upright. Never fails beyond std::bad_alloc.
Picture TurnUpright(const Picture& stored, Orientation orientation);

}  // namespace zelvane
