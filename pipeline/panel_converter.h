#pragma once
// One picture made into the data of any panel (panel_preset.h): the size
// rule with the panel's width and height in place of 130 (or the whole
// panel, stretched or filled), the rows decoded straight to that size, the
// colours put on the format's levels, then packed (panel_format.h) and made
// up for the panel's faults (panel_faults.h). For the default panel,
// `zelvane`, this is the .zlv route itself (picture_converter.h), byte for
// byte.
//
// Memory: the decoders' rows and buffers, charged to options.convert's
// budget as for the .zlv, then the fitted picture and its data, both
// bounded by the panel's size (at most kMostPanelEdge a side), never by the
// picture's. --fill resizes the whole picture to the size that covers the
// panel (at most 4 panels' worth, a thin strip made smaller) through the
// reader's own DecodeResized, so every reader streams as for the .zlv, and
// then cuts the centre.

#include <cstdint>
#include <string>
#include <vector>

#include "c_header.h"
#include "panel_faults.h"
#include "panel_format.h"
#include "panel_preset.h"
#include "picture.h"
#include "picture_converter.h"
#include "picture_reader.h"
#include "preview_size.h"

namespace zelvane {

// How the picture meets the panel.
enum class PanelFit : std::uint8_t {
    Fit,      // the size rule: within the panel, the aspect ratio kept
    Stretch,  // the whole panel, the aspect ratio lost (--stretch)
    Fill,     // the whole panel, the aspect ratio kept by cutting the overflow, centred (--fill)
};

struct PanelConvertOptions {
    PanelSpec panel = DefaultPanel();
    // Everything the .zlv takes: dither, rounding, limits, orientation, the
    // turn, panelFix and the budget serve every panel; stretchToFit is
    // PanelFit::Stretch; twoBytesPerPixel (an even width, then mode 4)
    // serves the rgb444 panels only.
    ConvertOptions convert;
    bool fill = false;  // --fill

    PanelFit Fit() const;
};

// The rules between a panel and the options, as the command line words
// them. Throws std::invalid_argument "--fill and --stretch cannot be used
// together", "--two-bytes serves the 12-bit panels only (zelvane and
// rgb444), not PANEL", or the first fault's refusal (PanelFaultRefusal).
void CheckPanelOptions(const PanelConvertOptions& options);

struct PanelPicture {
    PanelSpec panel;
    PanelLayout layout;              // the format and the fitted width and height
    std::vector<std::uint8_t> data;  // the .zlv file for zelvane, else the raw data (NAME.bin)
    bool widthAdjusted = false;      // an odd width was rounded down for --two-bytes
    bool oddWidthKept = false;       // asked to be even, but 1 pixel wide

    bool IsZlvFile() const { return panel.zlvFile; }
};

// The fitted size as the rule gives it, for the panel, of a picture whose
// upright size (turned as options.convert.turn asks) is width x height.
// Never fails.
CopySize PanelPictureSize(std::int32_t width, std::int32_t height, const PanelConvertOptions& options);

// Throws as CheckPanelOptions, ConversionError "picture too large (...)"
// before decoding a picture of more than options.convert.maxPixels pixels,
// and whatever the reader throws.
PanelPicture ConvertForPanel(PictureReader& reader, const PanelConvertOptions& options);

// A composed frame (--frames) made into the panel's data as a still,
// without orientation. Throws as ConvertForPanel.
PanelPicture ConvertCanvasForPanel(const Picture& canvas, const PanelConvertOptions& options);

// The panel's test card (panel_test_card.h) at its full size, made for the
// panel: drawn across the panel turned by options.convert.turn, then the
// turn applied (so it fills the panel mounted that way), then packed and
// made up for options.convert.panelFix. For zelvane, ConvertTestCard
// exactly. Throws as CheckPanelOptions.
PanelPicture PanelTestCard(const PanelConvertOptions& options);

// What a panel with these faults shows for the picture's data: for data
// made with the same panelFix, the right picture, at the fitted size. Throws
// std::invalid_argument (MalformedLcdBitmapError for a .zlv) for data not
// of its layout.
Picture ShownOnPanel(const PanelPicture& picture, const PanelFaults& faults = {});

// The output files of a panel picture: the data itself, a PNG of what the
// panel with these faults shows, or C source (CPanelDataFor; for zelvane
// CHeaderFor). Throw as the encoders do.
std::vector<std::uint8_t> PanelPng(const PanelPicture& picture, const PanelFaults& faults = {});
std::string PanelCSource(const PanelPicture& picture, const std::string& outputPath, const std::string& sourceName,
                         const COutputOptions& c = {});

// The C source of an animation's frames (--frames --format c), all of one
// panel and size: CPanelAnimationFor, for zelvane CAnimationFor. Throws
// std::invalid_argument for no frames, frames of other layouts or a delay
// list of another length, and as those do.
std::string PanelCAnimation(const std::vector<PanelPicture>& frames, const std::vector<std::int32_t>& delaysMs,
                            const std::string& outputPath, const std::string& sourceName, const COutputOptions& c = {});

// The wiring sheet (--format wiring) as a PNG: for zelvane today's sheet of
// the picture's .zlv under each fault (WiringSheetPng of output_formats.h),
// for any other panel its card under each fault and pair of faults
// (PanelWiringSheet of panel_wiring_sheet.h). Throws as those do.
std::vector<std::uint8_t> PanelWiringPng(const PanelPicture& picture, const PanelFaults& faults = {});

// The raw data's file name extension: ".zlv" for zelvane, else ".bin".
const char* PanelDataExtension(const PanelSpec& panel);

}  // namespace zelvane
