#pragma once
// What a panel shows for a .zlv file when its wiring or its reading code is
// set up wrong in one of the common ways, tile by tile, for recognising a
// fault by its look. Each tile is the named transformation of the file's
// pixel bytes (the header is kept), decoded as the panel would decode it;
// the scan faults place the stored pixels. Under the label of each tile the
// data can make up for is the name to give zlvconvert's --panel-fix
// (panel_faults.h), under the other-mode tile the option that fixes it.

#include <cstdint>
#include <string>
#include <vector>

#include "panel_faults.h"
#include "picture.h"

namespace zelvane {

// The transformations of the faults the data can make up for are
// panel_faults.h's; this one it cannot (the file keeps its mode).

// The pixel bytes read in the other mode with the header's width and height:
// the mode byte changed, the bytes cut to the length the other mode needs or
// padded with 0 (black) up to it.
ZlvBytes ReadAsOtherMode(const ZlvBytes& zlv);

struct WiringTile {
    std::string label;  // one or two lines, '\n' between
    std::string fix;    // what makes up for it: "FIX: BYTES", "ADD --TWO-BYTES"; empty for none
    Picture shown;
};

// The right reading first, then red and blue, bytes, nibbles, pair order,
// the other mode, mirrored and upside-down scan. With panel faults, a last
// tile shows what a panel with all of them shows: for a file made with
// --panel-fix of those faults, the right picture. Throws MalformedLcdBitmapError.
std::vector<WiringTile> WiringTiles(const ZlvBytes& zlv, const PanelFaults& panel = {});

// The tiles side by side, three to a row, each under its label and fix
// drawn with the pixel font at 2x (a long fix at 1x, on two lines) and in a
// thin frame, on a dark ground. Throws MalformedLcdBitmapError.
Picture WiringSheet(const ZlvBytes& zlv, const PanelFaults& panel = {});

}  // namespace zelvane
