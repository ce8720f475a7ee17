#include "fitted_picture.h"

#include "resample.h"

namespace zelvane {

PictureFit FitPicture(const PictureReader& reader, int stretchToFit, int twoBytesPerPixel) {
    PictureFit fit;
    fit.rule = FitPreviewSize(reader.SourceWidth(), reader.SourceHeight(), stretchToFit, twoBytesPerPixel);
    fit.copy = PreviewCopySize(fit.rule, reader.SourceWidth(), reader.SourceHeight());
    return fit;
}

Picture DecodeFittedPicture(PictureReader& reader, const PictureFit& fit) {
    RowSource& rows = reader.Decode(fit.copy.width, fit.copy.height);
    return ResizePicture(rows, fit.copy.width, fit.copy.height);
}

}  // namespace zelvane
