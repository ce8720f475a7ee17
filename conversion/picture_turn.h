#pragma once
// A panel mounted on its side, upside down or seen in a mirror: the picture
// turned clockwise by a quarter, a half or three quarters, then mirrored,
// after it has been stood upright by its own orientation and before the
// size rule fits it to the panel.

#include <cstdint>
#include <string>

#include "orientation.h"
#include "picture.h"

namespace zelvane {

enum class Rotation : std::uint8_t { None, Clockwise90, Clockwise180, Clockwise270 };
enum class Flip : std::uint8_t { None, Horizontal, Vertical };  // left to right; top to bottom

// The rotation first, then the flip of what it gave.
struct PictureTurn {
    Rotation rotation = Rotation::None;
    Flip flip = Flip::None;
};

// "0", "90", "180", "270"; false for anything else.
bool ParseRotation(const std::string& degrees, Rotation& rotation);
// "horizontal", "vertical", "none"; false for anything else.
bool ParseFlip(const std::string& name, Flip& flip);

// One orientation followed by another, as one: TurnUpright(TurnUpright(p,
// first), then) == TurnUpright(p, Followed(first, then)). Never fails.
Orientation Followed(Orientation first, Orientation then);

// The turn as the orientation that does it.
Orientation TurnOrientation(const PictureTurn& turn);

// The .zlv's picture turned, encoded again in its own mode (its colours are
// levels already, so they stay exact). Mode 2 stores no last column of an
// odd width: a turn that makes the width odd loses that column. Throws
// MalformedLcdBitmapError for a malformed file.
std::vector<std::uint8_t> TurnedZlv(const std::vector<std::uint8_t>& zlv, const PictureTurn& turn);

}  // namespace zelvane
