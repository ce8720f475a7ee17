/*
 * Turns an opened picture into encoded panel bytes: it is fitted, decoded, reduced to the panel's
 * levels, encoded and finally compensated, with the size checked before decoding takes memory for
 * pixels.
 */
#include "picture_converter.h"

#include <string>

namespace zelvane {

ConvertedPicture ConvertPicture(PictureReader& reader, const ConvertOptions& options) {
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.maxPixels);
    const PictureFit fit = FitPicture(reader, options.stretchToFit, options.twoBytesPerPixel, options.orientation, options.turn);
    Picture picture = DecodeFittedPicture(reader, fit);
    DitherToPanelLevels(picture, options.dither);
    if (options.dither == DitherMethod::None)
        RoundToPanelLevels(picture, options.rounding);

    ConvertedPicture result;
    result.mode = LcdModeFor(options.twoBytesPerPixel);
    result.width = picture.Width();
    result.height = picture.Height();
    // Comes from the fitting rule, since the decoded picture's width alone cannot show that it was
    // changed.
    result.widthAdjusted = fit.rule.widthAdjusted;
    result.zlv = CompensatePanelFaults(EncodeLcdBitmap(picture, result.mode), options.panelFix);
    return result;
}

}  // namespace zelvane
