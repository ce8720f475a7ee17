#pragma once
// One picture through the same steps as the dialog's Open and Save: the
// preview size rule, the resized copy, then the .zlv encoder, with optional
// dithering or rounding between resize and encode. Shared by the command
// line and the browser.

#include <cstdint>
#include <vector>

#include "dither.h"
#include "fitted_picture.h"
#include "level_rounding.h"
#include "lcd_bitmap_file.h"
#include "panel_faults.h"
#include "picture_reader.h"
#include "picture_turn.h"

namespace zelvane {

struct ConvertOptions {
    bool stretchToFit = false;      // "Stretch to fit"
    bool twoBytesPerPixel = false;  // "2 bytes/pixel": even width, then mode 4
    DitherMethod dither = DitherMethod::None;
    LevelRounding rounding = LevelRounding::Truncate;  // without a dither; the dithers round to nearest
    std::int64_t maxPixels = kDefaultMaxPixels;
    OrientationUse orientation = OrientationUse::Apply;  // KeepStored: --keep-orientation
    bool keepColours = false;  // --keep-colours: an embedded colour profile is not applied
    PictureTurn turn;        // --rotate, --flip: after the orientation, before the size rule
    PanelFaults panelFix;    // --panel-fix: the .zlv made for a panel with these faults
    MemoryBudget* budget = nullptr;  // the decoders' large buffers; null: the process's default

    DecodeLimits Limits() const { return {maxPixels, budget}; }
};

struct ConvertedPicture {
    std::vector<std::uint8_t> zlv;  // the whole file, exactly as the dialog would save it (but for panelFix)
    std::int32_t width = 0;
    std::int32_t height = 0;
    LcdMode mode = LcdMode::TwoPixelsInThreeBytes;
    bool widthAdjusted = false;     // an odd width was rounded down to make it even
    bool oddWidthKept = false;      // asked to be even, but 1 pixel wide: nothing to round down to
};

// The picture ConvertPicture encodes, kept for a preview: fitted, upright
// and turned, before the panel's levels; and the size rule's numbers for it
// (a side the rule makes 0 is 0 here, 1 pixel in the picture).
struct FittedCopy {
    Picture picture;
    PreviewSize rule;
};

// Throws ConversionError: "picture too large (...)" before decoding a picture
// of more than options.maxPixels pixels, and whatever the reader throws.
// With `fitted`, also keeps what was encoded there: one route for the bytes
// and for the picture a preview shows beside them.
ConvertedPicture ConvertPicture(PictureReader& reader, const ConvertOptions& options, FittedCopy* fitted = nullptr);

// A .zlv made for the panel the options describe: turned by options.turn
// (as its picture, in its own mode; the size follows), then options.panelFix
// made up for. No other option applies. Throws MalformedLcdBitmapError.
ConvertedPicture MadeForThePanel(ConvertedPicture picture, const ConvertOptions& options);

// The panel test card (test_card.h) in the mode options choose, made for
// their panel (MadeForThePanel); no other option applies to it.
ConvertedPicture ConvertTestCard(const ConvertOptions& options);


}  // namespace zelvane
