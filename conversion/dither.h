#pragma once
// Optional dithering of a resized picture to the panel's 16 levels per
// channel, applied before the .zlv encoder packs it.
//
// Level q (0 ... 15) stands for the channel value q x 17, the value the
// panel shows and the preview decodes; a dithered picture holds only such
// values, so the encoder's c >> 4 gives back exactly q. The encoder's plain
// truncation (DitherMethod::None) is biased by up to one level; both
// dithering methods keep the mean over a region within half a level of the
// source's mean measured on the same scale (c / 17).

#include "level_rounding.h"
#include "picture.h"

namespace zelvane {

enum class DitherMethod {
    None,            // the picture is left as it is: the encoder truncates
    FloydSteinberg,  // error diffusion, rows left to right, top to bottom
    Ordered,         // 8 x 8 Bayer matrix, one threshold per pixel
};

// Dithers every channel in place. None leaves the picture untouched. Never fails.
void DitherToPanelLevels(Picture& picture, DitherMethod method);

// The same towards each channel's own levels (level q stands for
// LevelValue(q, top), level_rounding.h); with 15 for every channel it is
// DitherToPanelLevels. Never fails.
void DitherToLevels(Picture& picture, DitherMethod method, const ChannelLevels& levels);

}  // namespace zelvane
