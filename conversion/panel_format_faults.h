#pragma once
// The panel faults (panel_faults.h) as they change the raw data of a panel
// of any format (panel_format.h). In each format:
//
//   bytes        every two consecutive bytes of the data swapped, so the
//                two bytes of each rgb565 pixel; for rgb444 as the .zlv's
//   nibbles      rgb444 only: the two nibbles of every byte swapped
//   pairs        rgb444 only: the two pixels of each pair swapped
//   red-blue     the red and blue fields of each pixel's word swapped; in
//                rgb666 and rgb888 the first and last byte of each pixel
//   inverted     the colour bits of each pixel's word inverted (grey
//                formats: the grey level, mono: light and dark); padding,
//                rgb666's two low bits of each byte, rgb444's unused nibble
//                and the 0 byte of an odd mode-2 row are no colour bits and
//                stay
//   mirrored     each row's stored pixels placed right to left (mono-pages:
//                the columns of each page)
//   upside-down  the rows placed bottom to top: whole rows of bytes, but
//                for mono-pages the pixel rows, the short last page's
//                missing rows staying 0
//
// Each undoes itself and keeps the data's length.

#include <cstdint>
#include <vector>

#include "panel_faults.h"
#include "panel_format.h"

namespace zelvane {

using PanelData = std::vector<std::uint8_t>;

// One fault's transformation of the layout's data. Throws
// std::invalid_argument for a fault the format cannot have (with
// PanelFaultRefusal's reason), a bad layout or data of another length.
PanelData ApplyPanelFault(const PanelData& data, const PanelLayout& layout, PanelFault fault);

// The data as a panel with these faults takes it in: each applied in the
// panel's order. Throws as ApplyPanelFault.
PanelData AsReadByPanel(const PanelData& data, const PanelLayout& layout, const PanelFaults& faults);

// The data a panel with these faults shows as the given data's picture: the
// faults applied in the reverse order. Throws as ApplyPanelFault.
PanelData CompensatePanelFaults(const PanelData& data, const PanelLayout& layout, const PanelFaults& faults);

}  // namespace zelvane
