#include "gif_animation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <string>
#include <vector>

namespace zelvane {

namespace {

// Extension blocks between two images; a file of nothing else is refused
// once it passes this many rather than read to its end.
constexpr long kMaxExtensionBlocks = 100000;

using Palette = std::array<Rgb, 256>;

// The still reader's table for a file with neither a global nor a local
// colour table: 0 black, 1 white, every other entry i the grey (i, i, i).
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

// The frame's rows in stored order: as they are, or an interlaced frame's
// four passes (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1).
std::vector<std::int32_t> RowOrder(std::int32_t height, bool interlaced) {
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static const std::int32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

enum class Disposal { Keep, Background, Previous };

// 0 (unspecified) and the values no one defined keep the frame, as viewers do.
Disposal DisposalOf(int mode) {
    switch (mode) {
    case DISPOSE_BACKGROUND: return Disposal::Background;
    case DISPOSE_PREVIOUS: return Disposal::Previous;
    default: return Disposal::Keep;
    }
}

struct FrameControl {
    Disposal disposal = Disposal::Keep;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    std::int32_t delayMs = 0;
};

// The part of the screen a frame covers.
struct Rectangle {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// giflib reports every failure as a return code, and reads through OnRead,
// which catches the stream's exceptions: none crosses its C frames.
class GifFrames final : public GifAnimation {
public:
    GifFrames(std::unique_ptr<InputStream> input, const AnimationLimits& limits)
        : m_input(std::move(input)), m_limits(limits) {
        int error = 0;
        m_gif.reset(DGifOpen(this, OnRead, &error));
        if (!m_gif)
            throw Failure(error, "GIF header");
        m_width = m_gif->SWidth;
        m_height = m_gif->SHeight;
        if (m_width <= 0 || m_height <= 0)
            throw ConversionError("cannot decode (GIF screen of zero size)");
        CheckPictureSize(m_width, m_height, limits.maxPixels);
        m_workLeft = limits.maxPixels > INT64_MAX / kAnimationWorkPerLimitPixel
                         ? INT64_MAX
                         : limits.maxPixels * kAnimationWorkPerLimitPixel;
        m_background = BackgroundColour();
        m_canvas = Picture(m_width, m_height, m_background);
    }
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    std::optional<AnimationFrame> NextFrame() override {
        if (m_ended)
            return std::nullopt;
        DisposeOfLastFrame();
        const FrameControl control = ReadToNextImage();
        if (m_ended)
            return std::nullopt;
        if (++m_frames > m_limits.maxFrames)
            throw ConversionError("cannot decode (GIF animation of more than " + std::to_string(m_limits.maxFrames) +
                                  " frames)");
        DrawFrame(control);
        return AnimationFrame{&m_canvas, control.delayMs};
    }

private:
    // The still reader's rule: the global table's background entry, else black.
    Rgb BackgroundColour() const {
        const ColorMapObject* global = m_gif->SColorMap;
        if (global && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < global->ColorCount) {
            const GifColorType& c = global->Colors[m_gif->SBackGroundColor];
            return {c.Red, c.Green, c.Blue};
        }
        return {};
    }

    // Extensions up to the next image descriptor, which is then read; the
    // graphic control block among them rules that image. Sets m_ended at
    // the trailer; a file cut before it is refused.
    FrameControl ReadToNextImage() {
        FrameControl control;
        long extensionBlocks = 0;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif.get(), &record) == GIF_ERROR)
                throw Failure(m_gif->Error, "GIF data between frames");
            if (record == TERMINATE_RECORD_TYPE) {
                if (m_frames == 0)
                    throw ConversionError("cannot decode (GIF without an image)");
                m_ended = true;
                return control;
            }
            if (record == IMAGE_DESC_RECORD_TYPE)
                break;
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(m_gif.get(), &code, &block) == GIF_ERROR)
                throw Failure(m_gif->Error, "GIF extension");
            if (code == GRAPHICS_EXT_FUNC_CODE && block)
                control = ControlOf(block);
            while (block) {
                if (++extensionBlocks > kMaxExtensionBlocks)
                    throw ConversionError("cannot decode (GIF with too many extension blocks between frames)");
                if (DGifGetExtensionNext(m_gif.get(), &block) == GIF_ERROR)
                    throw Failure(m_gif->Error, "GIF extension");
            }
        }
        if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR)
            throw Failure(m_gif->Error, "GIF image header");
        return control;
    }

    // A block of the wrong length is ignored, as if it were not there.
    static FrameControl ControlOf(const GifByteType* block) {
        FrameControl control;
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_ERROR)
            return control;
        control.disposal = DisposalOf(gcb.DisposalMode);
        control.transparentIndex = gcb.TransparentColor;
        control.delayMs = gcb.DelayTime * 10;
        return control;
    }

    // Counts the frame's cost before any of it is done: its rectangle as
    // decoded, the canvas handed out, and the pixels its disposal copies.
    void ChargeWork(const GifImageDesc& image, const Rectangle& visible, Disposal disposal) {
        const std::int64_t visibleArea = std::int64_t{visible.width} * visible.height;
        std::int64_t work = std::int64_t{image.Width} * image.Height + std::int64_t{m_width} * m_height;
        if (disposal == Disposal::Background)
            work += visibleArea;
        else if (disposal == Disposal::Previous)
            work += 2 * visibleArea;
        if (work > m_workLeft)
            throw ConversionError("cannot decode (GIF animation of more than " +
                                  std::to_string(kAnimationWorkPerLimitPixel) +
                                  " times the pixel limit's work in frames)");
        m_workLeft -= work;
    }

    void DrawFrame(const FrameControl& control) {
        const GifImageDesc& image = m_gif->Image;
        if (image.Width <= 0 || image.Height <= 0)
            throw ConversionError("cannot decode (GIF frame of zero size)");
        Rectangle visible;
        visible.left = std::min(image.Left, m_width);
        visible.top = std::min(image.Top, m_height);
        visible.width = std::max(0, std::min(image.Width, m_width - visible.left));
        visible.height = std::max(0, std::min(image.Height, m_height - visible.top));
        ChargeWork(image, visible, control.disposal);
        if (control.disposal == Disposal::Previous)
            SaveBeneath(visible);
        const Palette palette = image.ColorMap    ? PaletteOf(*image.ColorMap)
                                : m_gif->SColorMap ? PaletteOf(*m_gif->SColorMap)
                                                   : DefaultPalette();
        std::vector<GifPixelType> line(static_cast<std::size_t>(image.Width));
        for (const std::int32_t y : RowOrder(image.Height, image.Interlace)) {
            if (DGifGetLine(m_gif.get(), line.data(), image.Width) == GIF_ERROR)
                throw Failure(m_gif->Error, "GIF image data");
            if (y < visible.height)
                DrawLine(line, visible, y, palette, control.transparentIndex);
        }
        m_last = visible;
        m_lastDisposal = control.disposal;
    }

    void DrawLine(const std::vector<GifPixelType>& line, const Rectangle& visible, std::int32_t y,
                  const Palette& palette, int transparentIndex) {
        Rgb* row = m_canvas.Row(visible.top + y) + visible.left;
        for (std::int32_t x = 0; x < visible.width; ++x) {
            const GifPixelType index = line[static_cast<std::size_t>(x)];
            if (index != transparentIndex)
                row[x] = palette[index];
        }
    }

    void SaveBeneath(const Rectangle& visible) {
        m_beneath.resize(static_cast<std::size_t>(visible.width) * static_cast<std::size_t>(visible.height));
        for (std::int32_t y = 0; y < visible.height; ++y) {
            const Rgb* row = m_canvas.Row(visible.top + y) + visible.left;
            std::copy(row, row + visible.width, m_beneath.begin() + static_cast<std::ptrdiff_t>(y) * visible.width);
        }
    }

    void DisposeOfLastFrame() {
        const Rectangle& r = m_last;
        for (std::int32_t y = 0; y < r.height; ++y) {
            Rgb* row = m_canvas.Row(r.top + y) + r.left;
            if (m_lastDisposal == Disposal::Background)
                std::fill(row, row + r.width, m_background);
            else if (m_lastDisposal == Disposal::Previous)
                std::copy_n(m_beneath.begin() + static_cast<std::ptrdiff_t>(y) * r.width, r.width, row);
        }
        m_lastDisposal = Disposal::Keep;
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
        auto* self = static_cast<GifFrames*>(gif->UserData);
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
    AnimationLimits m_limits;
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int64_t m_workLeft = 0;
    std::int32_t m_frames = 0;
    bool m_ended = false;
    Rgb m_background{};
    Picture m_canvas;
    Rectangle m_last;
    Disposal m_lastDisposal = Disposal::Keep;
    std::vector<Rgb> m_beneath;
    std::string m_readError;
};

}  // namespace

std::unique_ptr<GifAnimation> OpenGifAnimation(std::unique_ptr<InputStream> input, const AnimationLimits& limits) {
    return std::make_unique<GifFrames>(std::move(input), limits);
}

}  // namespace zelvane
