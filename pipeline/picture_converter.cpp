#include "picture_converter.h"

#include <string>

#include "preview_size.h"
#include "test_card.h"

namespace zelvane {

ConvertedPicture ConvertPicture(PictureReader& reader, const ConvertOptions& options) {
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.maxPixels);
    const PictureFit fit = FitPicture(reader, options.stretchToFit, options.twoBytesPerPixel, options.orientation);
    Picture picture = DecodeFittedPicture(reader, fit);
    DitherToPanelLevels(picture, options.dither);
    if (options.dither == DitherMethod::None)
        RoundToPanelLevels(picture, options.rounding);

    ConvertedPicture result;
    result.mode = LcdModeFor(options.twoBytesPerPixel);
    result.width = picture.Width();
    result.height = picture.Height();
    // A rule's width of 0 is made 1 wide (preview_size.h): then nothing was
    // rounded, and the odd width stays.
    result.widthAdjusted = fit.rule.widthAdjusted && result.width % 2 == 0;
    result.oddWidthKept = options.twoBytesPerPixel && result.width % 2 != 0;
    result.zlv = EncodeLcdBitmap(picture, result.mode);
    return result;
}

ConvertedPicture ConvertTestCard(const ConvertOptions& options) {
    ConvertedPicture card;
    card.mode = LcdModeFor(options.twoBytesPerPixel);
    card.width = kPanelEdge;
    card.height = kPanelEdge;
    card.zlv = EncodeLcdBitmap(MakePanelTestCard(), card.mode);
    return card;
}

}  // namespace zelvane
