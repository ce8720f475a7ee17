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

// The top level of each channel, red, green and blue: 15 for the .zlv's
// 4 bits, (1 << bits) - 1 for a panel format of other widths (panel_format.h).
// Every top level is 1 ... 255.
struct ChannelLevels {
    int top[3] = {15, 15, 15};
};

// The channel value level q of 0 ... top stands for: q x 255 / top rounded
// (q x 17 for 16 levels). Its top bits, as many as the channel has, are q
// again, so a packer keeping a channel's top bits stores exactly q.
constexpr int LevelValue(int level, int top) { return (level * 510 + top) / (2 * top); }

// The level of 0 ... top whose value is closest to c: c x top / 255 rounded
// half up.
constexpr int NearestLevel(int value, int top) { return (value * top * 2 + 255) / 510; }

enum class LevelRounding {
    Truncate,  // the encoder's c >> 4, as the dialog saves
    Nearest,   // the level n with n x 17 closest to c
};

// The nearest level, 0 ... 15: c x 15 / 255 rounded half up (no value of c
// lies exactly half-way).
constexpr int NearestPanelLevel(int value) { return NearestLevel(value, 15); }

// Nearest puts every channel on its nearest level's n x 17; Truncate leaves
// the picture alone. Never fails.
void RoundToPanelLevels(Picture& picture, LevelRounding rounding);

// The same towards each channel's own levels: Nearest puts a channel on
// LevelValue(NearestLevel(c, top), top). With 15 for every channel it is
// RoundToPanelLevels. Never fails.
void RoundToLevels(Picture& picture, LevelRounding rounding, const ChannelLevels& levels);

}  // namespace zelvane
