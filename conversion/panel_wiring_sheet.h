#pragma once
// The wiring sheet of any panel (panel_preset.h): its test card
// (panel_test_card.h) as the panel shows it with each fault its format can
// have (panel_format_faults.h) alone and with every pair of them, and on a
// square panel turned by 90, 180 and 270 degrees, each tile under the fix
// that makes up for it. A tile is made the way the panel makes it: the card
// packed in the panel's format (rgb444 in mode 2, as the .zlv's rows), the
// faults applied to the bytes as the faulty panel reads them, then shown as
// that panel shows those bytes.
//
// Two fault sets that give the same picture on the panel are one tile
// listing both fixes ("OR ..."): either fixes the panel. On a square panel
// the card turned by 180 is exactly `mirrored,upside-down`, so that tile
// says "OR ROTATE 180". Tiles are compared as the sheet shows them, shrunk
// (TileShrinkFactor), and fold only when the panel's pictures are the same
// too; the presets' sheets have no two tiles alike.

#include <cstdint>
#include <string>
#include <vector>

#include "panel_format_faults.h"
#include "panel_preset.h"
#include "picture.h"
#include "picture_turn.h"

namespace zelvane {

struct PanelWiringTile {
    PanelFaults faults;                     // what the panel does to the bytes
    Rotation turned = Rotation::None;        // or how the panel shows the card turned, clockwise
    std::string fix;                         // "--panel-fix bytes,red-blue", "--rotate 270"; "" for the right tile
    std::vector<std::string> otherFixes;     // the fixes of the other fault sets that look the same
    Picture shown;                           // what the panel shows, shrunk by TileShrinkFactor
};

// What the panel shows of its card with these faults, and shown turned
// clockwise, at the panel's size: the pictures the tiles are shrunk from.
// Throw std::invalid_argument for a panel beyond kMostPanelEdge or a fault
// its format cannot have.
Picture CardShownWithFaults(const PanelSpec& panel, const PanelFaults& faults);
Picture CardShownTurned(const PanelSpec& panel, Rotation turned);

// The option that fixes a fault set: "--panel-fix " and PanelFaultList().
std::string PanelFixOption(const PanelFaults& faults);
// The option that fixes a card shown turned clockwise: "--rotate" and the rest of the turn.
std::string RotateFixOption(Rotation turned);

// The right tile first, then each possible fault alone in the panel's order,
// then each pair (first fault by first fault, then the second), then on a
// square panel the three turns; a tile like an earlier one folds into it.
// Only the shrunk tiles are kept, so the memory is a few pictures of the
// panel's size however many tiles there are. Throws std::invalid_argument for a panel beyond kMostPanelEdge.
std::vector<PanelWiringTile> PanelWiringTiles(const PanelSpec& panel);

// How many times a tile is shrunk to fit the sheet: 1 up to 160 pixels a
// side, else the least whole factor that brings the longer side to 160 or
// fewer.
std::int32_t TileShrinkFactor(std::int32_t width, std::int32_t height);

// Each factor x factor block of the picture as its mean (rounded to
// nearest), the blocks of the last row and column cut at the edge.
Picture ShrinkTile(const Picture& picture, std::int32_t factor);

// The sheet: a title naming the panel, then the tiles, six to a row (fewer when there are fewer), each in a thin
// frame under its label drawn with the pixel font at 2x: "RIGHT", or
// "PANEL-FIX" in white over the fault list in yellow, or "ROTATE N" in
// yellow, then "OR ..." for each look-alike; lines break after a comma. A
// column is at least 120 pixels wide. Throws as PanelWiringTiles.
Picture PanelWiringSheet(const PanelSpec& panel);

}  // namespace zelvane
