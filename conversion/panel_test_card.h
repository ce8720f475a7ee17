#pragma once
// A full-panel test card for any panel (panel_preset.h): what a panel shows
// of it tells each fault of its wiring or its setup apart (the wiring sheet,
// panel_wiring_sheet.h, lays them side by side).

#include <cstdint>

#include "panel_format.h"
#include "picture.h"

namespace zelvane {

// The card at the panel's width x height, drawn for its format:
//   - a 130 x 130 rgb444 panel (`zelvane`) gets today's card,
//     MakePanelTestCard() of test_card.h, byte for byte;
//   - another colour format gets a card scaled to the panel: a white frame;
//     top left an "F", top right an arrow pointing up, the title and the
//     panel's size and format between them where they fit; bars of red,
//     green, blue, cyan, magenta, yellow, white and black, each with its
//     initial; ramps of red, green, blue and grey from 0 at the left to 255
//     at the right; bottom left an arrow pointing right over a stripe of
//     single pixels, red at even x and blue at odd x; a red square in the
//     bottom-right corner;
//   - a grey or 1-bit format gets only black and white (and grey levels on
//     the format's own levels): a black ground, the same frame, "F", arrows
//     and title; a checker of single-unit squares beside a ramp of 16 grey
//     steps; a white half to the left holding "LEFT" in black, "RIGHT" in
//     white on the black half; a white square bottom right.
// Every mark is asymmetric, so mirroring, turning, inversion, BGR and a byte
// swap each change it in their own way. Marks a small panel has no room for
// are cut off at its edge. Throws std::invalid_argument for a side outside
// 0 ... kMostPanelEdge (0 gives an empty card).
Picture MakeTestCardForPanel(std::int32_t width, std::int32_t height, PanelFormat format);

}  // namespace zelvane
