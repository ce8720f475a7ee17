#include "picture_converter.h"

#include <string>

#include "preview_size.h"
#include "resample.h"

namespace zelvane {

namespace {

class MemoryLcdFileSink final : public LcdFileSink {
public:
    explicit MemoryLcdFileSink(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    void Write(const void* data, std::size_t bytes) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
    }
    void Close() override {}

private:
    std::vector<std::uint8_t>& m_bytes;
};

}  // namespace

ConvertedPicture ConvertPicture(PictureReader& reader, const ConvertOptions& options) {
    const std::int32_t sourceWidth = reader.SourceWidth(), sourceHeight = reader.SourceHeight();
    CheckPictureSize(sourceWidth, sourceHeight, options.maxPixels);

    const PreviewSize rule = FitPreviewSize(sourceWidth, sourceHeight, options.stretchToFit, options.twoBytesPerPixel);
    const CopySize copy = PreviewCopySize(rule, sourceWidth, sourceHeight);
    RowSource& rows = reader.Decode(copy.width, copy.height);
    Picture picture = ResizePicture(rows, copy.width, copy.height);
    DitherToPanelLevels(picture, options.dither);

    ConvertedPicture result;
    result.mode = LcdModeFor(options.twoBytesPerPixel);
    result.width = picture.Width();
    result.height = picture.Height();
    result.widthAdjusted = rule.widthAdjusted;
    MemoryLcdFileSink sink(result.zlv);
    WriteLcdModeByte(sink, result.mode);
    WriteLcdBitmapPicture(sink, picture, result.mode);
    return result;
}

}  // namespace zelvane
