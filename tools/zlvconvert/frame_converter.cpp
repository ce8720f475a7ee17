/*
 * Converts every frame of a GIF, or the single picture of any other format, through the same
 * ConvertPicture call. The first bytes decide the route, not the file's extension. GIF frames
 * arrive as composed canvases, which CanvasReader presents as an ordinary picture reader; other
 * files go to the decoder that was passed in. Both routes carry the caller's pixel limit.
 */
#include "frame_converter.h"

#include <filesystem>
#include <memory>

#include "file_system.h"
#include "input_stream.h"
#include "picture_formats.h"

namespace zelvane {

namespace {

// A composed frame held in memory, read as the still readers' rows are.
class CanvasReader final : public PictureReader {
public:
    // Keeps a reference to the canvas, not a copy, so the canvas must outlive the reader.
    explicit CanvasReader(const Picture& canvas) : m_canvas(canvas), m_rows(canvas) {}
    std::int32_t SourceWidth() const override { return m_canvas.Width(); }
    std::int32_t SourceHeight() const override { return m_canvas.Height(); }
    // Ignores the size asked for and hands over the rows at full size. Each call returns the same
    // row source.
    RowSource& Decode(std::int32_t, std::int32_t) override { return m_rows; }

private:
    const Picture& m_canvas;
    PictureRowSource m_rows;
};

bool IsGifFile(InputStream& input) {
    std::uint8_t magic[6] = {};
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until six are in or the input ends;
    // a shorter file is judged on what it has.
    while (got < sizeof magic) {
        const std::size_t n = input.Read(magic + got, sizeof magic - got);
        if (n == 0)
            break;
        got += n;
    }
    // Puts the input back at its first byte, because the GIF reader is given this same stream.
    input.Rewind();
    return SniffPictureFormat(magic, got) == PictureFormat::Gif;
}

}  // namespace

ConvertedPicture ConvertCanvas(const Picture& canvas, const ConvertOptions& options) {
    CanvasReader reader(canvas);
    return ConvertPicture(reader, options);
}

std::vector<ConvertedFrame> ConvertFrames(const std::string& inputPath, PictureDecoder& decoder,
                                          const ConvertOptions& options) {
    const std::filesystem::path path = std::filesystem::u8path(inputPath);
    auto input = std::make_unique<FileInputStream>(path);
    std::vector<ConvertedFrame> frames;
    if (!IsGifFile(*input)) {
        // Lets go of the file before the decoder opens it again by path.
        input.reset();
        auto reader = decoder.Open(path, DecodeLimits{options.maxPixels});
        // A still picture has no timing, so its one frame gets a delay of 0.
        frames.push_back({ConvertPicture(*reader, options), 0});
        return frames;
    }
    AnimationLimits limits;
    limits.maxPixels = options.maxPixels;
    const auto animation = OpenGifAnimation(std::move(input), limits);
    while (const auto frame = animation->NextFrame())
        frames.push_back({ConvertCanvas(*frame->canvas, options), frame->delayMs});
    return frames;
}

// Puts the number between stem and extension: "out/a.zlv" with index 7 gives "out/a-007.zlv".
// Three digits is a minimum, so index 1000 gives "a-1000.zlv".
std::string FramePath(const std::string& outputPath, std::size_t index) {
    std::string number = std::to_string(index);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    const std::string name = FileNameOf(outputPath);
    const std::string stem = StemOf(outputPath);
    // Cut by length rather than taken from FolderOf, so the separator stays on as it was written.
    const std::string folder = outputPath.substr(0, outputPath.size() - name.size());
    return folder + stem + "-" + number + name.substr(stem.size());
}

}  // namespace zelvane
