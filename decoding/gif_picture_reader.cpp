#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "picture_formats.h"
#include "resample.h"

namespace zelvane {

namespace {

// Extension blocks skipped before the first image; a file of nothing else
// is refused once it passes this many rather than read to its end.
constexpr long kMaxExtensionBlocks = 100000;

using Palette = std::array<Rgb, 256>;

// A file with neither a global nor a local colour table: entry 0 black,
// entry 1 white, and every other entry i the grey (i, i, i).
Palette DefaultPalette() {
    Palette palette;
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        palette[static_cast<std::size_t>(i)] = {level, level, level};
    }
    palette[1] = {255, 255, 255};
    return palette;
}

// The table's entries; the indices past its end stay black.
Palette PaletteOf(const ColorMapObject& map) {
    Palette palette{};
    const int count = std::min(map.ColorCount, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map.Colors[i];
        palette[static_cast<std::size_t>(i)] = {c.Red, c.Green, c.Blue};
    }
    return palette;
}

// The frame's rows in the order an interlaced frame stores them: four
// passes, every 8th row from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1.
std::vector<std::int32_t> InterlacedRowOrder(std::int32_t height) {
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(height));
    static const std::int32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// giflib reports every failure as a return code, and reads through the
// function below, which catches the stream's exceptions: none crosses its
// C frames.
class GifPictureReader final : public PictureReader, public RowSource {
public:
    explicit GifPictureReader(std::unique_ptr<InputStream> input) : m_input(std::move(input)) {
        int error = 0;
        m_gif.reset(DGifOpen(this, OnRead, &error));
        if (!m_gif)
            throw Failure(error, "GIF header");
        m_width = m_gif->SWidth;
        m_height = m_gif->SHeight;
        if (m_width <= 0 || m_height <= 0)
            throw ConversionError("cannot decode (GIF screen of zero size)");
    }
    GifPictureReader(const GifPictureReader&) = delete;
    GifPictureReader& operator=(const GifPictureReader&) = delete;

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
        long extensionBlocks = 0;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif.get(), &record) == GIF_ERROR)
                throw Failure(m_gif->Error, "GIF data before the first image");
            if (record == IMAGE_DESC_RECORD_TYPE)
                break;
            if (record == TERMINATE_RECORD_TYPE)
                throw ConversionError("cannot decode (GIF without an image)");
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(m_gif.get(), &code, &block) == GIF_ERROR)
                throw Failure(m_gif->Error, "GIF extension");
            while (block) {
                if (++extensionBlocks > kMaxExtensionBlocks)
                    throw ConversionError("cannot decode (GIF with too many extension blocks before its image)");
                if (DGifGetExtensionNext(m_gif.get(), &block) == GIF_ERROR)
                    throw Failure(m_gif->Error, "GIF extension");
            }
        }
        if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR)
            throw Failure(m_gif->Error, "GIF image header");
    }

    // Transparency is ignored: a transparent index shows its table entry.
    void ChoosePalettes() {
        const ColorMapObject* global = m_gif->SColorMap;
        const ColorMapObject* local = m_gif->Image.ColorMap;
        if (global && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < global->ColorCount) {
            const GifColorType& c = global->Colors[m_gif->SBackGroundColor];
            m_background = {c.Red, c.Green, c.Blue};
        }
        if (local)
            m_palette = PaletteOf(*local);
        else if (global)
            m_palette = PaletteOf(*global);
        else
            m_palette = DefaultPalette();
    }

    void ReadLine() {
        if (DGifGetLine(m_gif.get(), m_line.data(), m_frameWidth) == GIF_ERROR)
            throw Failure(m_gif->Error, "GIF image data");
    }

    // The one place more than a row is held: an interlaced frame's lines
    // come in pass order, so its visible part is kept as indices (at most
    // the screen's pixels, which the limit has bounded). Reading stops at
    // the last visible line.
    void ReadInterlacedFrame() {
        if (m_visibleWidth == 0 || m_visibleHeight == 0)
            return;
        m_frame.resize(static_cast<std::size_t>(m_visibleWidth) * static_cast<std::size_t>(m_visibleHeight));
        std::int32_t linesLeft = m_visibleHeight;
        for (const std::int32_t y : InterlacedRowOrder(m_frameHeight)) {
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
        for (const std::int32_t y : InterlacedRowOrder(m_frameHeight)) {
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

    ConversionError Failure(int code, const char* what) const {
        if (!m_readError.empty())
            return ConversionError(m_readError);
        switch (code) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON:
        case D_GIF_ERR_NO_SCRN_DSCR:  // DGifOpen's code for a screen descriptor or table it could not read
            return ConversionError(std::string("cannot decode (") + what + " is cut short)");
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return ConversionError("cannot decode (out of memory)");
        default: {
            const char* text = GifErrorString(code);
            return ConversionError(std::string("cannot decode (") + what + ": " + (text ? text : "corrupt") + ")");
        }
        }
    }

    // giflib treats a short count as a read failure, so the whole request is
    // read unless the file ends.
    static int OnRead(GifFileType* gif, GifByteType* data, int bytes) {
        auto* self = static_cast<GifPictureReader*>(gif->UserData);
        std::size_t got = 0;
        try {
            while (got < static_cast<std::size_t>(bytes)) {
                const std::size_t n = self->m_input->Read(data + got, static_cast<std::size_t>(bytes) - got);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (const std::exception& e) {
            self->m_readError = e.what();
            return 0;
        }
        return static_cast<int>(got);
    }

    std::unique_ptr<InputStream> m_input;
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
    std::int32_t m_visibleWidth = 0;
    std::int32_t m_visibleHeight = 0;
    Rgb m_background{};
    Palette m_palette{};
    std::vector<GifPixelType> m_line;
    std::vector<GifPixelType> m_frame;
    std::string m_readError;
};

}  // namespace

std::unique_ptr<PictureReader> OpenGifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<GifPictureReader>(std::move(input));
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane
