#pragma once
// One opened picture made into the panel's picture, the same way in the
// dialog and on the command line: the preview size rule on the picture's
// size, then the decoded rows resized to the copy the rule asks for.
// Split in two so the dialog can show its note on an adjusted width between
// the rule and the decoding.

#include <cstdint>

#include "picture.h"
#include "picture_decoder.h"
#include "preview_size.h"

namespace zelvane {

struct PictureFit {
    PreviewSize rule;  // the numbers the size label shows
    CopySize copy;     // the size of the picture made
};

// The preview size rule on the reader's picture. Never fails.
PictureFit FitPicture(const PictureReader& reader, int stretchToFit, int twoBytesPerPixel);

// Decodes the reader's rows straight to fit.copy: the full-size picture is
// never held. Throws ConversionError for data that turns out damaged, and
// std::bad_alloc.
Picture DecodeFittedPicture(PictureReader& reader, const PictureFit& fit);

}  // namespace zelvane
