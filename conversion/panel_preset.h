#pragma once
// Panels by name: the small panels people wire up, each with the size it
// has standing as it is mounted (width x height) and the format its data
// takes (panel_format.h). `zelvane`, the default, is the 130 x 130 panel of
// the .zlv file, header and all; every other panel takes raw data.
//
//   name               size        format
//   zelvane (default)  130 x 130   .zlv (rgb444 rows after a 3-byte header)
//   st7735             128 x 160   rgb565
//   st7789, ili9341    240 x 320   rgb565
//   gc9a01             240 x 240   rgb565
//   ssd1351            128 x 128   rgb565
//   ssd1331             96 x 64    rgb565
//   ili9488            320 x 480   rgb666
//   ssd1306, sh1106    128 x 64    mono-pages
//   pcd8544             84 x 48    mono-pages
//   ssd1327            128 x 128   gray4
//
// Any other panel is described as WIDTHxHEIGHT:FORMAT ("200x100:rgb565"),
// each side 1 ... kMostPanelEdge (4096) in decimal digits, FORMAT one of
// the format names; such a panel's data is raw, never a .zlv.

#include <cstdint>
#include <string>
#include <vector>

#include "panel_format.h"

namespace zelvane {

struct PanelSpec {
    std::string name;  // the preset's name; for a described panel its text as ParsePanel reads it back
    std::int32_t width = 0;
    std::int32_t height = 0;
    PanelFormat format = PanelFormat::Rgb444;
    bool zlvFile = false;  // the data is a .zlv file (zelvane only)

    friend bool operator==(const PanelSpec& a, const PanelSpec& b) {
        return a.name == b.name && a.width == b.width && a.height == b.height && a.format == b.format &&
               a.zlvFile == b.zlvFile;
    }
};

// Every preset, the default first.
const std::vector<PanelSpec>& PanelPresets();

// The default panel, `zelvane`.
const PanelSpec& DefaultPanel();

// The presets' names joined by ", ".
std::string PanelPresetNames();

// A preset's name or WIDTHxHEIGHT:FORMAT, in any case. Throws
// std::invalid_argument, its what() saying what is wrong: for an unknown
// name it lists every preset and the described form; for a described panel
// the side out of range or the unknown format, with every format's name.
PanelSpec ParsePanel(const std::string& text);

}  // namespace zelvane
