#include "gif_animation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gif_file.h"

namespace zelvane {

namespace {

// Acted on only when the next frame is asked for, so the caller sees the frame before it is
// removed.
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

// The part of the screen the image covers: clipped to it, maybe empty.
Rectangle VisibleOf(const GifImageDesc& image, std::int32_t screenWidth, std::int32_t screenHeight) {
    Rectangle visible;
    visible.left = std::min(image.Left, screenWidth);
    visible.top = std::min(image.Top, screenHeight);
    visible.width = std::max(0, std::min(image.Width, screenWidth - visible.left));
    visible.height = std::max(0, std::min(image.Height, screenHeight - visible.top));
    return visible;
}

// A frame's cost: its rectangle as decoded, the canvas handed out, and the
// pixels its disposal copies.
std::int64_t FrameWork(const GifImageDesc& image, const Rectangle& visible, Disposal disposal,
                       std::int64_t screenPixels) {
    const std::int64_t visibleArea = std::int64_t{visible.width} * visible.height;
    std::int64_t work = std::int64_t{image.Width} * image.Height + screenPixels;
    if (disposal == Disposal::Background)
        work += visibleArea;
    else if (disposal == Disposal::Previous)
        work += 2 * visibleArea;
    return work;
}

std::int64_t WorkAllowed(const AnimationLimits& limits) {
    return limits.maxPixels > INT64_MAX / kAnimationWorkPerLimitPixel ? INT64_MAX
                                                                       : limits.maxPixels * kAnimationWorkPerLimitPixel;
}

ConversionError TooManyFrames(const AnimationLimits& limits) {
    return ConversionError("cannot decode (GIF animation of more than " + std::to_string(limits.maxFrames) +
                           " frames)");
}

ConversionError TooMuchWork() {
    return ConversionError("cannot decode (GIF animation of more than " + std::to_string(kAnimationWorkPerLimitPixel) +
                           " times the pixel limit's work in frames)");
}

const GifRecordTexts kBetweenFrames{"GIF data between frames",
                                    "cannot decode (GIF with too many extension blocks between frames)"};

// A block of the wrong length is ignored, as if it were not there.
FrameControl ControlOf(const std::optional<GraphicsControlBlock>& gcb) {
    FrameControl control;
    if (!gcb)
        return control;
    control.disposal = DisposalOf(gcb->DisposalMode);
    control.transparentIndex = gcb->TransparentColor;
    control.delayMs = gcb->DelayTime * 10;
    return control;
}

class GifFrames final : public GifAnimation {
public:
    GifFrames(std::unique_ptr<InputStream> input, const AnimationLimits& limits)
        : m_gif(std::move(input)), m_limits(limits), m_width(m_gif->SWidth), m_height(m_gif->SHeight) {
        CheckPictureSize(m_width, m_height, limits.maxPixels);
        m_workLeft = WorkAllowed(limits);
        m_background = GifBackground(*m_gif);
        m_canvasGrant = limits.Budget().Take(PixelBytes(std::int64_t{m_width} * m_height), Named("animation"));
        m_canvas = Picture(m_width, m_height, m_background);
    }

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
            throw TooManyFrames(m_limits);
        DrawFrame(control);
        return AnimationFrame{&m_canvas, control.delayMs};
    }

private:
    // Extensions up to the next image descriptor, which is then read; the
    // graphic control block among them rules that image. Sets m_ended at
    // the trailer; a file cut before it is refused.
    FrameControl ReadToNextImage() {
        const GifImagePreamble preamble = m_gif.ReadToNextImage(kBetweenFrames);
        if (preamble.trailer) {
            if (m_frames == 0)
                throw ConversionError("cannot decode (GIF without an image)");
            m_ended = true;
        }
        return ControlOf(preamble.control);
    }

    // Counts the frame's cost before any of it is done (OpenGifAnimation
    // counted the whole animation's already: this guards the count).
    void ChargeWork(const GifImageDesc& image, const Rectangle& visible, Disposal disposal) {
        const std::int64_t work = FrameWork(image, visible, disposal, std::int64_t{m_width} * m_height);
        if (work > m_workLeft)
            throw TooMuchWork();
        m_workLeft -= work;
    }

    void DrawFrame(const FrameControl& control) {
        const GifImageDesc& image = m_gif->Image;
        if (image.Width <= 0 || image.Height <= 0)
            throw ConversionError("cannot decode (GIF frame of zero size)");
        const Rectangle visible = VisibleOf(image, m_width, m_height);
        ChargeWork(image, visible, control.disposal);
        if (control.disposal == Disposal::Previous)
            SaveBeneath(visible);
        const GifPalette palette = ImagePalette(*m_gif);
        std::vector<GifPixelType> line(static_cast<std::size_t>(image.Width));
        for (const std::int32_t y : GifRowOrder(image.Height, image.Interlace)) {
            m_gif.ReadLine(line.data(), image.Width);
            if (y < visible.height)
                DrawLine(line, visible, y, palette, control.transparentIndex);
        }
        m_last = visible;
        m_lastDisposal = control.disposal;
    }

    void DrawLine(const std::vector<GifPixelType>& line, const Rectangle& visible, std::int32_t y,
                  const GifPalette& palette, int transparentIndex) {
        Rgb* row = m_canvas.Row(visible.top + y) + visible.left;
        for (std::int32_t x = 0; x < visible.width; ++x) {
            const GifPixelType index = line[static_cast<std::size_t>(x)];
            // Without a transparent colour the index is NO_TRANSPARENT_COLOR, which is negative,
            // so no pixel equals it and every one is drawn.
            if (index != transparentIndex)
                row[x] = palette[index];
        }
    }

    // The copy grows to the largest rectangle restored, each growth taken
    // from the budget first.
    void SaveBeneath(const Rectangle& visible) {
        const std::size_t pixels = static_cast<std::size_t>(visible.width) * static_cast<std::size_t>(visible.height);
        if (pixels > m_beneathPixels) {
            m_beneathGrants.push_back(m_limits.Budget().Take(PixelBytes(static_cast<std::int64_t>(pixels - m_beneathPixels)),
                                                             Named("animation's restored frame")));
            m_beneath.reserve(pixels);
            m_beneathPixels = pixels;
        }
        m_beneath.resize(pixels);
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
        // With Keep set, a repeated call changes nothing until DrawFrame records another frame.
        m_lastDisposal = Disposal::Keep;
    }

    static std::uint64_t PixelBytes(std::int64_t pixels) {
        return static_cast<std::uint64_t>(pixels) * sizeof(Rgb);
    }
    std::string Named(const char* what) const {
        return "a " + std::to_string(m_width) + "x" + std::to_string(m_height) + " GIF " + what;
    }

    GifInput m_gif;
    AnimationLimits m_limits;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int64_t m_workLeft = 0;
    std::int32_t m_frames = 0;
    bool m_ended = false;
    Rgb m_background{};
    MemoryBudget::Grant m_canvasGrant;  // declared before the canvas: given back after it is freed
    Picture m_canvas;
    Rectangle m_last;
    Disposal m_lastDisposal = Disposal::Keep;
    std::vector<MemoryBudget::Grant> m_beneathGrants;
    std::size_t m_beneathPixels = 0;  // what the grants hold, in pixels
    std::vector<Rgb> m_beneath;
};

// Every frame's cost from the records alone, its image data passed over
// undecoded: too many frames or too much work is refused before the first
// frame is decoded, as is a file cut short between its frames.
void CheckAnimationCost(GifInput& gif, const AnimationLimits& limits) {
    const std::int64_t screenPixels = std::int64_t{gif->SWidth} * gif->SHeight;
    const std::int64_t allowed = WorkAllowed(limits);
    std::int64_t work = 0;
    for (std::int32_t frames = 0;; ) {
        const GifImagePreamble preamble = gif.ReadToNextImage(kBetweenFrames);
        if (preamble.trailer)
            return;
        if (++frames > limits.maxFrames)
            throw TooManyFrames(limits);
        const GifImageDesc& image = gif->Image;
        const Disposal disposal = ControlOf(preamble.control).disposal;
        work += FrameWork(image, VisibleOf(image, gif->SWidth, gif->SHeight), disposal, screenPixels);
        if (work > allowed)
            throw TooMuchWork();
        gif.SkipImageData();
    }
}

}  // namespace

std::unique_ptr<GifAnimation> OpenGifAnimation(std::unique_ptr<InputStream> input, const AnimationLimits& limits) {
    GifInput scan(std::move(input));
    CheckPictureSize(scan->SWidth, scan->SHeight, limits.maxPixels);
    CheckAnimationCost(scan, limits);
    return std::make_unique<GifFrames>(scan.TakeInput(), limits);
}

}  // namespace zelvane
