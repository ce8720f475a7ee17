#pragma once
// A 130 x 130 test picture for bringing up a panel: every fault of the
// wiring or of the reading code shows as something plainly wrong on it.

#include "picture.h"

namespace zelvane {

// The card, every channel value a level's n x 17 so the encoder stores n
// exactly:
//   - a white frame on the outermost pixels (an offset or a cut edge shows);
//   - top left a white "F", top right an arrow pointing up, bottom left an
//     arrow pointing right, bottom right a red square: mirroring and each
//     rotation turn them differently;
//   - ramps over all 16 levels of red, green, blue and grey, the level's hex
//     digit under each step;
//   - patches of red, green, blue, cyan, magenta, yellow, white and black,
//     each with its name;
//   - a stripe of single pixels, red at even x and blue at odd x, so the
//     order of a mode-2 pair shows.
// Never fails.
Picture MakePanelTestCard();

}  // namespace zelvane
