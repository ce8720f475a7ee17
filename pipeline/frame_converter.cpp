#include "frame_converter.h"

#include <memory>
#include <string>

#include "input_stream.h"
#include "format_readers.h"
#include "panel_converter.h"

namespace zelvane {

namespace {

// A composed frame held in memory, read as the still readers' rows are.
class CanvasReader final : public PictureReader {
public:
    explicit CanvasReader(const Picture& canvas) : m_canvas(canvas), m_rows(canvas) {}
    std::int32_t SourceWidth() const override { return m_canvas.Width(); }
    std::int32_t SourceHeight() const override { return m_canvas.Height(); }
    RowSource& Decode(std::int32_t, std::int32_t) override { return m_rows; }

private:
    const Picture& m_canvas;
    PictureRowSource m_rows;
};

}  // namespace

ConvertedPicture ConvertCanvas(const Picture& canvas, const ConvertOptions& options) {
    CanvasReader reader(canvas);
    return ConvertPicture(reader, options);
}

namespace {

// input is the picture's stream; openStill(input) opens it as a still
// picture, convertStill converts that reader and convertCanvas a composed
// frame, either into a Frame's picture.
template <typename Frame, typename OpenStill, typename ConvertStill, typename ConvertCanvasOf>
std::vector<Frame> ConvertFramesOf(std::unique_ptr<InputStream> input, OpenStill openStill, ConvertStill convertStill,
                                   ConvertCanvasOf convertCanvas, const ConvertOptions& options) {
    std::vector<Frame> frames;
    if (SniffPictureFormat(*input) != PictureFormat::Gif) {
        frames.push_back({convertStill(*openStill(std::move(input))), 0});
        return frames;
    }
    AnimationLimits limits;
    limits.maxPixels = options.maxPixels;
    limits.budget = options.budget;
    const auto animation = OpenGifAnimation(std::move(input), limits);
    while (const auto frame = animation->NextFrame())
        frames.push_back({convertCanvas(*frame->canvas), frame->delayMs});
    return frames;
}

template <typename Frame, typename OpenStill>
std::vector<Frame> ZlvFramesOf(std::unique_ptr<InputStream> input, OpenStill openStill, const ConvertOptions& options) {
    return ConvertFramesOf<Frame>(
        std::move(input), openStill, [&](PictureReader& reader) { return ConvertPicture(reader, options); },
        [&](const Picture& canvas) { return ConvertCanvas(canvas, options); }, options);
}

template <typename OpenStill>
std::vector<PanelFrame> PanelFramesOf(std::unique_ptr<InputStream> input, OpenStill openStill,
                                      const PanelConvertOptions& options) {
    return ConvertFramesOf<PanelFrame>(
        std::move(input), openStill, [&](PictureReader& reader) { return ConvertForPanel(reader, options); },
        [&](const Picture& canvas) { return ConvertCanvasForPanel(canvas, options); }, options.convert);
}

// Opens a file's stream, or a picture in memory, as a still.
auto StreamOpener(PictureDecoder& decoder, const std::filesystem::path& path, const DecodeLimits& limits) {
    return [&decoder, path, limits](std::unique_ptr<InputStream> stream) {
        return decoder.OpenStream(std::move(stream), path, limits);
    };
}

auto MemoryOpener(PictureDecoder& decoder, const std::vector<std::uint8_t>& input, const DecodeLimits& limits) {
    return [&decoder, &input, limits](std::unique_ptr<InputStream> stream) {
        stream.reset();
        return decoder.OpenMemory(input.data(), input.size(), limits);
    };
}

std::unique_ptr<InputStream> MemoryStream(const std::vector<std::uint8_t>& input) {
    return std::make_unique<MemoryInputStream>(input.data(), input.size());
}

}  // namespace

std::vector<ConvertedFrame> ConvertFrames(const std::filesystem::path& input, PictureDecoder& decoder,
                                          const ConvertOptions& options) {
    return ConvertFrames(std::make_unique<FileInputStream>(input), input, decoder, options);
}

std::vector<ConvertedFrame> ConvertFrames(std::unique_ptr<InputStream> input, const std::filesystem::path& path,
                                          PictureDecoder& decoder, const ConvertOptions& options) {
    return ZlvFramesOf<ConvertedFrame>(std::move(input), StreamOpener(decoder, path, options.Limits()), options);
}

std::vector<ConvertedFrame> ConvertFrames(const std::vector<std::uint8_t>& input, PictureDecoder& decoder,
                                          const ConvertOptions& options) {
    return ZlvFramesOf<ConvertedFrame>(MemoryStream(input), MemoryOpener(decoder, input, options.Limits()), options);
}

std::vector<PanelFrame> ConvertPanelFrames(std::unique_ptr<InputStream> input, const std::filesystem::path& path,
                                           PictureDecoder& decoder, const PanelConvertOptions& options) {
    return PanelFramesOf(std::move(input), StreamOpener(decoder, path, options.convert.Limits()), options);
}

std::vector<PanelFrame> ConvertPanelFrames(const std::vector<std::uint8_t>& input, PictureDecoder& decoder,
                                           const PanelConvertOptions& options) {
    return PanelFramesOf(MemoryStream(input), MemoryOpener(decoder, input, options.convert.Limits()), options);
}

std::filesystem::path FramePath(const std::filesystem::path& outputPath, std::size_t index) {
    std::string number = std::to_string(index);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    std::filesystem::path path = outputPath;
    return path.replace_filename(outputPath.stem().native() + std::filesystem::path("-" + number).native() +
                                 outputPath.extension().native());
}

}  // namespace zelvane
