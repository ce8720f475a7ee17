#pragma once
// How a channel value becomes one of the panel's 16 levels when no
// dithering is asked for. The encoder keeps c >> 4, which truncates: 0x1F
// becomes level 1 although it is closer to level 2 (0x22) than to level 1
// (0x11). Nearest rounding puts each channel on the level whose shown value
// n x 17 is closest, and stores that value so the encoder's c >> 4 gives n.
//
// The dithers (dither.h) already quantise on the n x 17 scale to the
// nearest level (Floyd-Steinberg) or around it with a centred threshold
// (ordered), so with a dither the rounding mode changes nothing.

#include "picture.h"

namespace zelvane {

enum class LevelRounding {
    Truncate,  // the encoder's c >> 4, as the dialog saves
    Nearest,   // the level n with n x 17 closest to c
};

// The nearest level, 0 ... 15: c x 15 / 255 rounded half up (no value of c
// lies exactly half-way).
constexpr int NearestPanelLevel(int value) { return (value * 15 * 2 + 255) / 510; }

// Nearest puts every channel on its nearest level's n x 17; Truncate leaves
// the picture alone. Never fails.
void RoundToPanelLevels(Picture& picture, LevelRounding rounding);

}  // namespace zelvane
