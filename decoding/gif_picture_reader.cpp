#include <algorithm>
#include <vector>

#include "gif_file.h"
#include "format_readers.h"
#include "resample.h"

namespace zelvane {

namespace {

// The first image composed on the logical screen, streamed row by row.
class GifPictureReader final : public PictureReader, public RowSource {
public:
    explicit GifPictureReader(std::unique_ptr<InputStream> input)
        : m_gif(std::move(input)), m_width(m_gif->SWidth), m_height(m_gif->SHeight) {}

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        StartFrame();
        if (m_gif->Image.Interlace)
            ReadInterlacedFrame();
        return *this;
    }

    // An interlaced frame's lines go into the accumulator in pass order,
    // each as a whole screen row; the screen rows around the frame are
    // background. Memory is a row and the output.
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        StartFrame();
        if (!m_gif->Image.Interlace)
            return ResizePicture(*this, width, height);
        ResampleAccumulator accumulator(m_width, m_height, width, height);
        std::vector<Rgb> row(static_cast<std::size_t>(m_width), m_background);
        for (std::int32_t y = 0; y < m_height; ++y)
            if (y < m_top || y - m_top >= m_visibleHeight || m_visibleWidth == 0)
                accumulator.AddRow(y, row.data());
        AddInterlacedLines(accumulator, row);
        return accumulator.Finish();
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        std::fill(pixels, pixels + m_width, m_background);
        const std::int32_t frameY = y - m_top;
        if (frameY < 0 || frameY >= m_visibleHeight || m_visibleWidth == 0)
            return;
        const GifPixelType* indices = nullptr;
        if (!m_frame.empty()) {
            indices = m_frame.data() + static_cast<std::size_t>(frameY) * static_cast<std::size_t>(m_visibleWidth);
        } else {
            ReadLine();
            indices = m_line.data();
        }
        for (std::int32_t x = 0; x < m_visibleWidth; ++x)
            pixels[m_left + x] = m_palette[indices[x]];
    }

private:
    void StartFrame() {
        SkipToFirstImage();
        const GifImageDesc& frame = m_gif->Image;
        m_left = frame.Left;
        m_top = frame.Top;
        m_frameWidth = frame.Width;
        m_frameHeight = frame.Height;
        m_visibleWidth = std::max(0, std::min(m_frameWidth, m_width - m_left));
        m_visibleHeight = std::max(0, std::min(m_frameHeight, m_height - m_top));
        ChoosePalettes();
        m_line.resize(static_cast<std::size_t>(m_frameWidth));
    }

    void SkipToFirstImage() {
        static const GifRecordTexts kTexts{"GIF data before the first image",
                                           "cannot decode (GIF with too many extension blocks before its image)"};
        if (m_gif.ReadToNextImage(kTexts).trailer)
            throw ConversionError("cannot decode (GIF without an image)");
    }

    // Transparency is ignored: a transparent index shows its table entry.
    void ChoosePalettes() {
        m_background = GifBackground(*m_gif);
        m_palette = ImagePalette(*m_gif);
    }

    void ReadLine() { m_gif.ReadLine(m_line.data(), m_frameWidth); }

    // The one place more than a row is held: an interlaced frame's lines
    // come in pass order, so its visible part is kept as indices (at most
    // the screen's pixels, which the limit has bounded). Reading stops at
    // the last visible line.
    void ReadInterlacedFrame() {
        if (m_visibleWidth == 0 || m_visibleHeight == 0)
            return;
        m_frame.resize(static_cast<std::size_t>(m_visibleWidth) * static_cast<std::size_t>(m_visibleHeight));
        std::int32_t linesLeft = m_visibleHeight;
        for (const std::int32_t y : GifRowOrder(m_frameHeight, true)) {
            ReadLine();
            if (y >= m_visibleHeight)
                continue;
            std::copy(m_line.begin(), m_line.begin() + m_visibleWidth,
                      m_frame.begin() + static_cast<std::ptrdiff_t>(y) * m_visibleWidth);
            if (--linesLeft == 0)
                break;
        }
    }

    // `row` holds the background; the frame's part of it is overwritten
    // line by line. Reading stops at the last visible line.
    void AddInterlacedLines(ResampleAccumulator& accumulator, std::vector<Rgb>& row) {
        if (m_visibleWidth == 0 || m_visibleHeight == 0)
            return;
        std::int32_t linesLeft = m_visibleHeight;
        for (const std::int32_t y : GifRowOrder(m_frameHeight, true)) {
            ReadLine();
            if (y >= m_visibleHeight)
                continue;
            for (std::int32_t x = 0; x < m_visibleWidth; ++x)
                row[static_cast<std::size_t>(m_left + x)] = m_palette[m_line[static_cast<std::size_t>(x)]];
            accumulator.AddRow(m_top + y, row.data());
            if (--linesLeft == 0)
                break;
        }
    }

    GifInput m_gif;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
    std::int32_t m_visibleWidth = 0;
    std::int32_t m_visibleHeight = 0;
    Rgb m_background{};
    GifPalette m_palette{};
    std::vector<GifPixelType> m_line;
    std::vector<GifPixelType> m_frame;
};

}  // namespace

std::unique_ptr<PictureReader> OpenGifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<GifPictureReader>(std::move(input));
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane
