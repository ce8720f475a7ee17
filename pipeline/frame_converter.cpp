/*
 * Converts an input into a list of frames, each by the still path. The ConvertFrames overloads
 * differ only in how they supply the stream and open a still; ConvertFramesOf sniffs the format
 * and either converts one still or walks the GIF's frames, wrapping each composed canvas in a
 * reader for ConvertPicture.
 */
#include "frame_converter.h"

#include <memory>
#include <string>

#include "input_stream.h"
#include "format_readers.h"

namespace zelvane {

namespace {

// A composed frame held in memory, read as the still readers' rows are.
class CanvasReader final : public PictureReader {
public:
    // Keeps a reference and copies no pixels, so the canvas must outlive the reader.
    explicit CanvasReader(const Picture& canvas) : m_canvas(canvas), m_rows(canvas) {}
    std::int32_t SourceWidth() const override { return m_canvas.Width(); }
    std::int32_t SourceHeight() const override { return m_canvas.Height(); }
    // Ignores the size asked for and gives the rows at full size.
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

// input is the picture's stream; openStill(input) opens it as a still picture.
template <typename OpenStill>
std::vector<ConvertedFrame> ConvertFramesOf(std::unique_ptr<InputStream> input, OpenStill openStill,
                                            const ConvertOptions& options) {
    std::vector<ConvertedFrame> frames;
    // The sniffed stream is handed on below, so sniffing must leave it readable from its start.
    if (SniffPictureFormat(*input) != PictureFormat::Gif) {
        // The opened reader is a temporary that lives until the end of this statement, long enough
        // for ConvertPicture to finish with it.
        frames.push_back({ConvertPicture(*openStill(std::move(input)), options), 0});
        return frames;
    }
    AnimationLimits limits;
    limits.maxPixels = options.maxPixels;
    limits.budget = options.budget;
    const auto animation = OpenGifAnimation(std::move(input), limits);
    // Each canvas is converted before the next frame is asked for, so only the encoded results
    // pile up.
    while (const auto frame = animation->NextFrame())
        frames.push_back({ConvertCanvas(*frame->canvas, options), frame->delayMs});
    return frames;
}

}  // namespace

std::vector<ConvertedFrame> ConvertFrames(const std::filesystem::path& input, PictureDecoder& decoder,
                                          const ConvertOptions& options) {
    return ConvertFrames(std::make_unique<FileInputStream>(input), input, decoder, options);
}

std::vector<ConvertedFrame> ConvertFrames(std::unique_ptr<InputStream> input, const std::filesystem::path& path,
                                          PictureDecoder& decoder, const ConvertOptions& options) {
    return ConvertFramesOf(
        std::move(input),
        [&](std::unique_ptr<InputStream> stream) { return decoder.OpenStream(std::move(stream), path, options.Limits()); },
        options);
}

std::vector<ConvertedFrame> ConvertFrames(const std::vector<std::uint8_t>& input, PictureDecoder& decoder,
                                          const ConvertOptions& options) {
    return ConvertFramesOf(
        std::make_unique<MemoryInputStream>(input.data(), input.size()),
        [&](std::unique_ptr<InputStream> stream) {
            // The stream served only for sniffing; the decoder reads the caller's bytes directly.
            stream.reset();
            return decoder.OpenMemory(input.data(), input.size(), options.Limits());
        },
        options);
}

std::filesystem::path FramePath(const std::filesystem::path& outputPath, std::size_t index) {
    std::string number = std::to_string(index);
    // The test also guards the subtraction, which is unsigned and would wrap for four digits. 7
    // becomes "007", while 1234 stays as it is.
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    std::filesystem::path path = outputPath;
    // Replaces the file name alone, so the folder is kept. Native strings spare the name a change
    // of character encoding.
    return path.replace_filename(outputPath.stem().native() + std::filesystem::path("-" + number).native() +
                                 outputPath.extension().native());
}

}  // namespace zelvane
