#pragma once
// One opened picture made into the panel's picture, the same way in the
// dialog and on the command line: the preview size rule on the picture's
// upright size, then the decoded rows resized to the copy the rule asks for
// and turned upright. Split in two so the dialog can show its note on an
// adjusted width between the rule and the decoding.
//
// The rows are resized as stored and the small result turned afterwards
// (by the orientation and any turn after it, as one of the eight):
// the resampler's weights are symmetric under mirroring and transposition,
// so this gives exactly the bytes of resizing an upright picture, with
// memory bounded by the output whatever the orientation.

#include <cstdint>

#include "picture.h"
#include "picture_reader.h"
#include "picture_turn.h"
#include "preview_size.h"

namespace zelvane {

enum class OrientationUse { Apply, KeepStored };

struct PictureFit {
    PreviewSize rule;  // the numbers the size label shows
    CopySize copy;     // the size of the upright picture made
    Orientation orientation = Orientation::Normal;  // what turns the stored rows upright, then by the turn
    // True: an embedded colour profile is not applied (zlvconvert's
    // --keep-colours); false converts the rows to sRGB by it.
    bool keepColours = false;
};

// The picture's size as it stands upright (stored size when kept as stored).
std::int32_t UprightWidth(const PictureReader& reader, OrientationUse use = OrientationUse::Apply);
std::int32_t UprightHeight(const PictureReader& reader, OrientationUse use = OrientationUse::Apply);

// The preview size rule on the reader's upright picture, turned by `turn`
// (zlvconvert's --rotate and --flip) after it stands upright. Never fails.
PictureFit FitPicture(const PictureReader& reader, bool stretchToFit, bool twoBytesPerPixel,
                      OrientationUse use = OrientationUse::Apply, const PictureTurn& turn = {});

// Decodes the reader's rows straight to fit.copy: the full-size picture is
// never held. The rows are converted to sRGB by the picture's profile unless
// fit.keepColours; a profile that cannot be used is ignored with a warning on
// stderr. Throws ConversionError for data that turns out damaged, and
// std::bad_alloc.
Picture DecodeFittedPicture(PictureReader& reader, const PictureFit& fit);

}  // namespace zelvane
