/*
 * Makes an opened picture into the panel-sized one in two steps. FitPicture asks the reader only
 * for its size and orientation and works out the copy's size; DecodeFittedPicture then takes that
 * result, has the stored rows resized and turns the small picture last.
 */
#include "fitted_picture.h"

#include <iostream>
#include <memory>
#include <string>

#include "colour_profile.h"
#include "resample.h"

namespace zelvane {

namespace {

Orientation OrientationOf(const PictureReader& reader, OrientationUse use) {
    return use == OrientationUse::Apply ? reader.StoredOrientation() : Orientation::Normal;
}

// Null means that the rows keep their colours, as when there is no profile. A problem is only
// warned about, and decoding goes on.
std::unique_ptr<RowColours> ProfileColours(const PictureReader& reader) {
    const StoredProfile profile = reader.ColourProfile();
    std::string problem = profile.problem;
    std::unique_ptr<RowColours> colours;
    if (!profile.bytes.empty())
        colours = SrgbConversion(profile.bytes, problem, profile.greyPicture);
    if (!problem.empty())
        std::cerr << IgnoredProfileWarning(problem) << std::endl;
    return colours;
}

}  // namespace

std::int32_t UprightWidth(const PictureReader& reader, OrientationUse use) {
    return SwapsSides(OrientationOf(reader, use)) ? reader.SourceHeight() : reader.SourceWidth();
}

std::int32_t UprightHeight(const PictureReader& reader, OrientationUse use) {
    return SwapsSides(OrientationOf(reader, use)) ? reader.SourceWidth() : reader.SourceHeight();
}

PictureFit FitPicture(const PictureReader& reader, bool stretchToFit, bool twoBytesPerPixel, OrientationUse use,
                      const PictureTurn& turn) {
    PictureFit fit;
    fit.orientation = Followed(OrientationOf(reader, use), TurnOrientation(turn));
    const bool swap = SwapsSides(fit.orientation);
    // The rule sees the sides after all turning: a 640 x 480 picture turned by 90 degrees goes in
    // as 480 x 640.
    const std::int32_t width = swap ? reader.SourceHeight() : reader.SourceWidth();
    const std::int32_t height = swap ? reader.SourceWidth() : reader.SourceHeight();
    fit.rule = FitPreviewSize(width, height, stretchToFit, twoBytesPerPixel);
    fit.copy = PreviewCopySize(fit.rule, width, height);
    return fit;
}

Picture DecodeFittedPicture(PictureReader& reader, const PictureFit& fit) {
    const bool swap = SwapsSides(fit.orientation);
    // The reader works on unturned rows, so an upright copy of 97 x 130 is asked for as 130 x 97
    // when the sides swap.
    const std::int32_t storedWidth = swap ? fit.copy.height : fit.copy.width;
    const std::int32_t storedHeight = swap ? fit.copy.width : fit.copy.height;
    const std::unique_ptr<RowColours> colours = fit.keepColours ? nullptr : ProfileColours(reader);
    // Must be in place before DecodeResized runs. Being declared after colours, it is destroyed
    // first, while the conversion it points to still exists.
    const ScopedRowColours scope(colours.get());
    return TurnUpright(reader.DecodeResized(storedWidth, storedHeight), fit.orientation);
}

}  // namespace zelvane
