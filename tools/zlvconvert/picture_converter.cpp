#include "picture_converter.h"

#include <string>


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
    result.widthAdjusted = fit.rule.widthAdjusted;
    MemoryLcdFileSink sink(result.zlv);
    WriteLcdModeByte(sink, result.mode);
    WriteLcdBitmapPicture(sink, picture, result.mode);
    return result;
}

std::vector<std::uint8_t> EncodeLcdBitmap(const Picture& picture, LcdMode mode) {
    std::vector<std::uint8_t> zlv;
    MemoryLcdFileSink sink(zlv);
    WriteLcdModeByte(sink, mode);
    WriteLcdBitmapPicture(sink, picture, mode);
    return zlv;
}

}  // namespace zelvane
