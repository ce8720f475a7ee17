/*
 * Sizes a picture as it will stand once turned by its orientation, then decodes it at that size in
 * its stored layout and turns the result.
 */
#include "fitted_picture.h"


namespace zelvane {

namespace {

Orientation OrientationOf(const PictureReader& reader, OrientationUse use) {
    return use == OrientationUse::Apply ? reader.StoredOrientation() : Orientation::Normal;
}

}  // namespace

std::int32_t UprightWidth(const PictureReader& reader, OrientationUse use) {
    return SwapsSides(OrientationOf(reader, use)) ? reader.SourceHeight() : reader.SourceWidth();
}

std::int32_t UprightHeight(const PictureReader& reader, OrientationUse use) {
    return SwapsSides(OrientationOf(reader, use)) ? reader.SourceWidth() : reader.SourceHeight();
}

PictureFit FitPicture(const PictureReader& reader, int stretchToFit, int twoBytesPerPixel, OrientationUse use) {
    PictureFit fit;
    // Kept in the fit so that decoding turns the picture by the same orientation its size was
    // worked out for.
    fit.orientation = OrientationOf(reader, use);
    const std::int32_t width = UprightWidth(reader, use), height = UprightHeight(reader, use);
    fit.rule = FitPreviewSize(width, height, stretchToFit, twoBytesPerPixel);
    fit.copy = PreviewCopySize(fit.rule, width, height);
    return fit;
}

Picture DecodeFittedPicture(PictureReader& reader, const PictureFit& fit) {
    const bool swap = SwapsSides(fit.orientation);
    // The copy's size is upright but rows are decoded before the turn, so swapped sides are
    // swapped back: a 300x400 copy is decoded as 400x300, then turned.
    const std::int32_t storedWidth = swap ? fit.copy.height : fit.copy.width;
    const std::int32_t storedHeight = swap ? fit.copy.width : fit.copy.height;
    return TurnUpright(reader.DecodeResized(storedWidth, storedHeight), fit.orientation);
}

}  // namespace zelvane
