/*
 * Produces finished .zlv bytes from a picture or from the built-in test card. ConvertPicture
 * passes options.turn to FitPicture, so its pixels are turned before encoding, while
 * MadeForThePanel turns bytes that are already encoded. Putting ConvertPicture's result through
 * MadeForThePanel with the same options would apply the turn and the fault step twice.
 */
#include "picture_converter.h"

#include <string>
#include <utility>

#include "preview_size.h"
#include "test_card.h"

namespace zelvane {

ConvertedPicture ConvertPicture(PictureReader& reader, const ConvertOptions& options, FittedCopy* fitted) {
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.maxPixels);
    PictureFit fit = FitPicture(reader, options.stretchToFit, options.twoBytesPerPixel, options.orientation, options.turn);
    fit.keepColours = options.keepColours;
    Picture picture = DecodeFittedPicture(reader, fit);
    // Copied here because the dither and the rounding below change the picture in place.
    if (fitted)
        *fitted = {picture, fit.rule};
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
    result.zlv = CompensatePanelFaults(EncodeLcdBitmap(picture, result.mode), options.panelFix);
    return result;
}

ConvertedPicture MadeForThePanel(ConvertedPicture picture, const ConvertOptions& options) {
    // The turn goes first, so the faults are made up for in the final layout. The size is then
    // reread from header bytes 1 and 2, as a quarter turn swaps the sides.
    picture.zlv = CompensatePanelFaults(TurnedZlv(picture.zlv, options.turn), options.panelFix);
    picture.width = picture.zlv[1];
    picture.height = picture.zlv[2];
    return picture;
}

ConvertedPicture ConvertTestCard(const ConvertOptions& options) {
    ConvertedPicture card;
    card.mode = LcdModeFor(options.twoBytesPerPixel);
    card.width = kPanelEdge;
    card.height = kPanelEdge;
    card.zlv = EncodeLcdBitmap(MakePanelTestCard(), card.mode);
    return MadeForThePanel(std::move(card), options);
}

}  // namespace zelvane
