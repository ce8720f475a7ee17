/*
 * Converts a picture, an animation's composed frame or the test card to the data a chosen panel
 * takes, and writes that data as PNG or C source. A .zlv panel without --fill is handed to the
 * picture converter and its result wrapped by FromZlv; other conversions decode to the panel's
 * size in DecodeFitted and are reduced, packed and compensated for wiring faults in Packed. Both
 * ways end in a PanelPicture, whose layout tells the output functions how to read its bytes.
 * CheckPanelOptions runs first in each conversion, as the later steps rely on its rules.
 */
#include "panel_converter.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "c_header.h"
#include "dither.h"
#include "fitted_picture.h"
#include "frame_converter.h"
#include "level_rounding.h"
#include "lcd_bitmap_file.h"
#include "orientation.h"
#include "panel_format_faults.h"
#include "output_formats.h"
#include "panel_test_card.h"
#include "panel_wiring_sheet.h"
#include "picture_turn.h"
#include "png_writer.h"
#include "preview_size.h"
#include "resample.h"

namespace zelvane {

namespace {

// Of the panel formats, rgb444 alone has a choice of packing: two 12-bit pixels in three bytes, or
// one in two.
bool TakesTwoBytes(const PanelSpec& panel) { return panel.format == PanelFormat::Rgb444; }

LcdMode ModeOf(const PanelConvertOptions& options) {
    // For other formats the mode is a mere filler, so read it together with the format, as
    // TwoBytePixels does.
    return TakesTwoBytes(options.panel) ? LcdModeFor(options.convert.twoBytesPerPixel) : LcdMode::TwoPixelsInThreeBytes;
}

Orientation TotalOrientation(const PictureReader& reader, const ConvertOptions& options) {
    const Orientation stored =
        options.orientation == OrientationUse::Apply ? reader.StoredOrientation() : Orientation::Normal;
    // The turn asked for comes on top of the stored orientation; under KeepStored it is the only
    // one.
    return Followed(stored, TurnOrientation(options.turn));
}

// The rule for the panel: fitted, or with a stretch or a fill the whole panel.
PreviewSize PanelRule(std::int32_t width, std::int32_t height, const PanelConvertOptions& options) {
    const int even = TakesTwoBytes(options.panel) ? options.convert.twoBytesPerPixel : 0;
    // Stretch and fill get the same size from this rule; DecodeFitted tells them apart afterwards.
    const int whole = options.Fit() != PanelFit::Fit ? 1 : 0;
    return FitPanelSize(width, height, options.panel.width, options.panel.height, whole, even);
}

// A rectangle of a picture.
struct Cut {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The largest centred part of a width x height picture of the target's
// aspect ratio (rounded to the nearest pixel, at least 1), the odd pixel
// of an uneven overflow cut at the right or bottom.
Cut CentredCut(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight) {
    // The products below can exceed 32 bits, so they are taken in 64.
    const std::int64_t w = width, h = height, tw = targetWidth, th = targetHeight;
    Cut cut{0, 0, width, height};
    // Compares the aspect ratios by cross-multiplying, without fractions. A 301 x 200 picture for
    // a 160 x 128 target has 38528 > 32000, so its width is cut to (64000 + 128) / 256 = 250; x is
    // 51 / 2 = 25, and 26 columns go at the right. Equal ratios take the other branch, which keeps
    // the full height. The clamp needs a picture of at least 1 x 1.
    if (w * th > h * tw)
        cut.width = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * h * tw + th) / (2 * th), 1, w));
    else
        cut.height = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * w * th + tw) / (2 * tw), 1, h));
    cut.x = (width - cut.width) / 2;
    cut.y = (height - cut.height) / 2;
    return cut;
}

// At most this many times the panel's pixels are decoded for --fill.
constexpr std::int64_t kMostFillCover = 4;

// The size the whole upright picture is resized to for --fill: the least
// that covers the target, the picture's shape kept. A picture so thin that
// this would be more than kMostFillCover times the target is made smaller
// still, keeping its shape, and its cut then enlarged: memory stays a few
// panels' worth whatever the picture.
CopySize FillCover(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight) {
    // The sides are divisors below, so a zero is raised to 1.
    const std::int64_t w = std::max(width, 1), h = std::max(height, 1), tw = targetWidth, th = targetHeight;
    const bool wider = w * th > h * tw;
    // long_ is the side that overflows the target: the width when wider, otherwise the height. It
    // is rounded up so that the picture never falls a pixel short of covering: 301 x 200 for 160 x
    // 128 gives 38528 / 200, so 193, beside a short side of 128.
    std::int64_t long_ = wider ? (w * th + h - 1) / h : (h * tw + w - 1) / w;
    const std::int64_t most = kMostFillCover * (wider ? tw : th);
    std::int64_t short_ = wider ? th : tw;
    // Example: 2000 x 100 for 160 x 128 would need a width of 2560, over the limit of 640. It
    // becomes 640 x 32, from which CentredCut takes 40 x 32, and DecodeFilled enlarges that to the
    // panel.
    if (long_ > most) {
        long_ = most;
        short_ = std::max<std::int64_t>(1, wider ? (2 * h * long_ + w) / (2 * w) : (2 * w * long_ + h) / (2 * h));
    }
    return wider ? CopySize{static_cast<std::int32_t>(long_), static_cast<std::int32_t>(short_)}
                 : CopySize{static_cast<std::int32_t>(short_), static_cast<std::int32_t>(long_)};
}

Picture Cropped(const Picture& picture, const Cut& cut) {
    // The cut must lie inside the picture; nothing here checks it.
    Picture part(cut.width, cut.height);
    for (std::int32_t y = 0; y < cut.height; ++y)
        std::copy_n(picture.Row(cut.y + y) + cut.x, cut.width, part.Row(y));
    return part;
}

// --fill: the picture resized, as the .zlv route resizes it, to cover the
// panel, then its centre cut to the panel's shape.
Picture DecodeFilled(PictureReader& reader, Orientation orientation, std::int32_t width, std::int32_t height,
                     const PreviewSize& rule, bool keepColours) {
    PictureFit fit;
    fit.orientation = orientation;
    fit.keepColours = keepColours;
    // width and height are those of the upright picture, as the covering size is chosen after the
    // turn.
    fit.copy = FillCover(width, height, rule.width, rule.height);
    const Picture covering = DecodeFittedPicture(reader, fit);
    Picture part = Cropped(covering, CentredCut(covering.Width(), covering.Height(), rule.width, rule.height));
    // The usual end: a covering of 193 x 128 is cut to exactly 160 x 128. Resizing is left for a
    // cut that came out at another size, such as that of a very thin picture.
    if (part.Width() == rule.width && part.Height() == rule.height)
        return part;
    return ResizePicture(part, rule.width, rule.height);
}

// The size rule's picture, as the .zlv route decodes it.
Picture DecodeFitted(PictureReader& reader, Orientation orientation, const PanelConvertOptions& options,
                     PreviewSize& rule) {
    // The reader reports the stored sides. A 300 x 200 picture with a quarter turn is 200 x 300
    // upright, and the size rule has to see it that way.
    const bool swap = SwapsSides(orientation);
    const std::int32_t width = swap ? reader.SourceHeight() : reader.SourceWidth();
    const std::int32_t height = swap ? reader.SourceWidth() : reader.SourceHeight();
    PictureFit fit;
    fit.orientation = orientation;
    fit.keepColours = options.convert.keepColours;
    // Also sets the caller's rule, which Packed reads later, so it must come before the branch for
    // fill.
    fit.rule = rule = PanelRule(width, height, options);
    if (options.Fit() == PanelFit::Fill)
        return DecodeFilled(reader, orientation, width, height, rule, fit.keepColours);
    fit.copy = PanelCopySize(fit.rule, width, height, options.panel.width, options.panel.height);
    return DecodeFittedPicture(reader, fit);
}

// Takes its own copy of the picture, since reducing changes the pixels in place. reduce is false
// for the test card, which is drawn for the panel's format already and must not be dithered or
// rounded.
PanelPicture Packed(Picture picture, const PanelConvertOptions& options, const PreviewSize& rule, bool reduce) {
    const ConvertOptions& convert = options.convert;
    PanelPicture result;
    result.panel = options.panel;
    result.layout = {options.panel.format, picture.Width(), picture.Height(), ModeOf(options)};
    const int even = TakesTwoBytes(options.panel) ? convert.twoBytesPerPixel : 0;
    // Judged by the width the picture really has: this flag needs an even one and oddWidthKept an
    // odd one, so they are never both set.
    result.widthAdjusted = rule.widthAdjusted && picture.Width() % 2 == 0;
    result.oddWidthKept = even && picture.Width() % 2 != 0;
    // Reached by a .zlv panel with --fill; without it, ConvertForPanel has already taken the other
    // route.
    if (options.panel.zlvFile) {
        if (reduce) {
            DitherToPanelLevels(picture, convert.dither);
            // convert.rounding counts here only without dithering, so a dithered picture is not
            // rounded again.
            if (convert.dither == DitherMethod::None)
                RoundToPanelLevels(picture, convert.rounding);
        }
        // The faults are compensated in the encoded bytes, so this comes last, after reduction and
        // encoding.
        result.data = CompensatePanelFaults(EncodeLcdBitmap(picture, result.layout.rgb444Mode), convert.panelFix);
        return result;
    }
    if (reduce)
        ReduceToPanelFormat(picture, options.panel.format, convert.rounding, convert.dither);
    // These bytes are bare pixel data, so the compensation is told their layout, which must be
    // filled in by now.
    result.data = CompensatePanelFaults(PackPanelPicture(picture, options.panel.format, result.layout.rgb444Mode),
                                        result.layout, convert.panelFix);
    return result;
}

PanelPicture FromZlv(const ConvertedPicture& converted, const PanelConvertOptions& options) {
    PanelPicture result;
    result.panel = options.panel;
    result.layout = {PanelFormat::Rgb444, converted.width, converted.height, converted.mode};
    // Not compensated here: panelFix went to the picture converter with the other convert options.
    result.data = converted.zlv;
    result.widthAdjusted = converted.widthAdjusted;
    result.oddWidthKept = converted.oddWidthKept;
    return result;
}

bool TwoBytePixels(const PanelLayout& layout) {
    return layout.format == PanelFormat::Rgb444 && layout.rgb444Mode == LcdMode::OnePixelInTwoBytes;
}

// A composed frame held in memory, read as the still readers' rows are.
class CanvasReader final : public PictureReader {
public:
    // Keeps a reference to the canvas, not a copy, so the canvas must outlive the reader.
    explicit CanvasReader(const Picture& canvas) : m_canvas(canvas), m_rows(canvas) {}
    std::int32_t SourceWidth() const override { return m_canvas.Width(); }
    std::int32_t SourceHeight() const override { return m_canvas.Height(); }
    // The size asked for is ignored and the canvas's own rows are given; scaling is left to the
    // decoding that reads them. Each call returns the same m_rows, without rewinding it.
    RowSource& Decode(std::int32_t, std::int32_t) override { return m_rows; }

private:
    const Picture& m_canvas;
    PictureRowSource m_rows;
};

}  // namespace

PanelFit PanelConvertOptions::Fit() const {
    // Fill wins if both are set, a pair that CheckPanelOptions refuses before a conversion starts.
    if (fill)
        return PanelFit::Fill;
    return convert.stretchToFit ? PanelFit::Stretch : PanelFit::Fit;
}

// Throws plain std::invalid_argument; CheckJobOptions turns it into an OptionValueError with the
// same text.
void CheckPanelOptions(const PanelConvertOptions& options) {
    if (options.fill && options.convert.stretchToFit)
        throw std::invalid_argument("--fill and --stretch cannot be used together");
    if (options.convert.twoBytesPerPixel && !TakesTwoBytes(options.panel))
        throw std::invalid_argument("--two-bytes serves the 12-bit panels only (zelvane and rgb444), not " +
                                    options.panel.name);
    CheckFaultsPossible(options.panel.format, options.convert.panelFix);
}

// Finds the size without decoding, by the same rule as DecodeFitted. The width and height must be
// the upright ones: the turn in options is not applied here.
CopySize PanelPictureSize(std::int32_t width, std::int32_t height, const PanelConvertOptions& options) {
    const PreviewSize rule = PanelRule(width, height, options);
    if (options.Fit() != PanelFit::Fit)
        return {rule.width, rule.height};
    return PanelCopySize(rule, width, height, options.panel.width, options.panel.height);
}

PanelPicture ConvertForPanel(PictureReader& reader, const PanelConvertOptions& options) {
    CheckPanelOptions(options);
    if (options.panel.zlvFile && !options.fill)
        return FromZlv(ConvertPicture(reader, options.convert), options);
    // Comes before decoding, so that a picture over maxPixels is refused before memory is spent on
    // it.
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.convert.maxPixels);
    PreviewSize rule;
    Picture picture = DecodeFitted(reader, TotalOrientation(reader, options.convert), options, rule);
    return Packed(std::move(picture), options, rule, true);
}

PanelPicture ConvertCanvasForPanel(const Picture& canvas, const PanelConvertOptions& options) {
    CheckPanelOptions(options);
    if (options.panel.zlvFile && !options.fill)
        return FromZlv(ConvertCanvas(canvas, options.convert), options);
    CanvasReader reader(canvas);
    PanelConvertOptions still = options;
    // The canvas is taken as upright, so no stored orientation applies; a turn asked for still
    // does.
    still.convert.orientation = OrientationUse::KeepStored;
    return ConvertForPanel(reader, still);
}

PanelPicture PanelTestCard(const PanelConvertOptions& options) {
    CheckPanelOptions(options);
    // --fill makes no difference to the card of a .zlv panel.
    if (options.panel.zlvFile)
        return FromZlv(ConvertTestCard(options.convert), options);
    const Orientation turn = TurnOrientation(options.convert.turn);
    const bool swap = SwapsSides(turn);
    const std::int32_t width = options.panel.width, height = options.panel.height;
    // Drawn with its sides swapped for a quarter turn, so that the turned card fits: a 160 x 128
    // panel gets a card drawn as 128 x 160.
    Picture card = TurnUpright(MakeTestCardForPanel(swap ? height : width, swap ? width : height, options.panel.format),
                               turn);
    return Packed(std::move(card), options, PreviewSize{width, height, false}, false);
}

Picture ShownOnPanel(const PanelPicture& picture, const PanelFaults& faults) {
    if (picture.IsZlvFile())
        return ShownByPanel(picture.data, faults);
    // The faults act on the bytes first, as the panel would receive them, and the result is then
    // read as pixels.
    return ShownByPanelData(AsReadByPanel(picture.data, picture.layout, faults), picture.layout);
}

std::vector<std::uint8_t> PanelPng(const PanelPicture& picture, const PanelFaults& faults) {
    return EncodePng(ShownOnPanel(picture, faults));
}

std::string PanelCSource(const PanelPicture& picture, const std::string& outputPath, const std::string& sourceName,
                         const COutputOptions& c) {
    if (picture.IsZlvFile())
        return CHeaderFor(picture.data, outputPath, sourceName, c);
    // The name, format and size are passed along because the bare pixel data does not carry them.
    return CPanelDataFor(picture.data, picture.panel.name, picture.layout.format, picture.layout.width,
                         picture.layout.height, TwoBytePixels(picture.layout), outputPath, sourceName, c);
}

std::string PanelCAnimation(const std::vector<PanelPicture>& frames, const std::vector<std::int32_t>& delaysMs,
                            const std::string& outputPath, const std::string& sourceName, const COutputOptions& c) {
    // Must come before front(), which is undefined on an empty vector.
    if (frames.empty())
        throw std::invalid_argument("an animation needs one delay for each of at least one frame");
    std::vector<std::vector<std::uint8_t>> data;
    for (const PanelPicture& frame : frames)
        data.push_back(frame.data);
    // The first frame speaks for all: the frames must share its panel, size and packing, which is
    // not checked here.
    const PanelPicture& first = frames.front();
    if (first.IsZlvFile())
        return CAnimationFor(data, delaysMs, outputPath, sourceName, c);
    return CPanelAnimationFor(data, delaysMs, first.panel.name, first.layout.format, first.layout.width,
                              first.layout.height, TwoBytePixels(first.layout), outputPath, sourceName, c);
}

std::vector<std::uint8_t> PanelWiringPng(const PanelPicture& picture, const PanelFaults& faults) {
    if (picture.IsZlvFile())
        return WiringSheetPng(picture.data, faults);
    // This sheet depends on the panel alone; neither the picture's data nor faults enters it.
    return EncodePng(PanelWiringSheet(picture.panel));
}

const char* PanelDataExtension(const PanelSpec& panel) { return panel.zlvFile ? ".zlv" : ".bin"; }

}  // namespace zelvane
