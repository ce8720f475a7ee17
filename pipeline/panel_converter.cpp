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

bool TakesTwoBytes(const PanelSpec& panel) { return panel.format == PanelFormat::Rgb444; }

LcdMode ModeOf(const PanelConvertOptions& options) {
    return TakesTwoBytes(options.panel) ? LcdModeFor(options.convert.twoBytesPerPixel) : LcdMode::TwoPixelsInThreeBytes;
}

Orientation TotalOrientation(const PictureReader& reader, const ConvertOptions& options) {
    const Orientation stored =
        options.orientation == OrientationUse::Apply ? reader.StoredOrientation() : Orientation::Normal;
    return Followed(stored, TurnOrientation(options.turn));
}

// The rule for the panel: fitted, or with a stretch or a fill the whole panel.
PreviewSize PanelRule(std::int32_t width, std::int32_t height, const PanelConvertOptions& options) {
    const int even = TakesTwoBytes(options.panel) ? options.convert.twoBytesPerPixel : 0;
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
// aspect ratio (rounded to the nearest pixel, at least 1).
Cut CentredCut(std::int32_t width, std::int32_t height, std::int32_t targetWidth, std::int32_t targetHeight) {
    const std::int64_t w = width, h = height, tw = targetWidth, th = targetHeight;
    Cut cut{0, 0, width, height};
    if (w * th > h * tw)
        cut.width = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * h * tw + th) / (2 * th), 1, w));
    else
        cut.height = static_cast<std::int32_t>(std::clamp<std::int64_t>((2 * w * th + tw) / (2 * tw), 1, h));
    cut.x = (width - cut.width) / 2;
    cut.y = (height - cut.height) / 2;
    return cut;
}

// The cut scaled from a picture's size to that of the rows a reader gave
// for it (a reduced-scale JPEG decode), at least a pixel each way.
Cut ScaledCut(const Cut& cut, std::int32_t fromWidth, std::int32_t fromHeight, std::int32_t toWidth, std::int32_t toHeight) {
    const auto scale = [](std::int32_t at, std::int32_t from, std::int32_t to) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(at) * to / from);
    };
    Cut scaled;
    scaled.x = std::min(scale(cut.x, fromWidth, toWidth), toWidth - 1);
    scaled.y = std::min(scale(cut.y, fromHeight, toHeight), toHeight - 1);
    scaled.width = std::max(1, scale(cut.x + cut.width, fromWidth, toWidth) - scaled.x);
    scaled.height = std::max(1, scale(cut.y + cut.height, fromHeight, toHeight) - scaled.y);
    return scaled;
}

// The rows of a cut, read from the whole rows in order; after its last row
// the rest are read too, so a file damaged beyond the cut is still refused.
class CutRows final : public RowSource {
public:
    CutRows(RowSource& rows, const Cut& cut)
        : m_rows(rows), m_cut(cut), m_row(static_cast<std::size_t>(rows.Width())) {}
    std::int32_t Width() const override { return m_cut.width; }
    std::int32_t Height() const override { return m_cut.height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        ReadThrough(m_cut.y + y);
        std::copy_n(m_row.begin() + m_cut.x, m_cut.width, pixels);
        if (y + 1 == m_cut.height)
            ReadThrough(m_rows.Height() - 1);
    }

private:
    void ReadThrough(std::int32_t last) {
        for (; m_next <= last; ++m_next)
            m_rows.ReadRow(m_next, m_row.data());
    }
    RowSource& m_rows;
    const Cut m_cut;
    std::vector<Rgb> m_row;
    std::int32_t m_next = 0;
};

std::int32_t CeilScale(std::int32_t side, std::int32_t whole, std::int32_t part) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        (static_cast<std::int64_t>(side) * whole + part - 1) / part, whole));
}

// --fill: the centred cut of the stored rows that stands upright as the
// panel's shape, resized to the panel as the rows stream.
Picture DecodeFilled(PictureReader& reader, Orientation orientation, const PreviewSize& rule) {
    const bool swap = SwapsSides(orientation);
    const std::int32_t storedWidth = swap ? rule.height : rule.width;
    const std::int32_t storedHeight = swap ? rule.width : rule.height;
    const std::int32_t sourceWidth = reader.SourceWidth(), sourceHeight = reader.SourceHeight();
    const Cut cut = CentredCut(sourceWidth, sourceHeight, storedWidth, storedHeight);
    RowSource& rows = reader.Decode(CeilScale(storedWidth, sourceWidth, cut.width),
                                    CeilScale(storedHeight, sourceHeight, cut.height));
    CutRows cutRows(rows, ScaledCut(cut, sourceWidth, sourceHeight, rows.Width(), rows.Height()));
    return TurnUpright(ResizePicture(cutRows, storedWidth, storedHeight), orientation);
}

// The size rule's picture, as the .zlv route decodes it.
Picture DecodeFitted(PictureReader& reader, Orientation orientation, const PanelConvertOptions& options,
                     PreviewSize& rule) {
    const bool swap = SwapsSides(orientation);
    const std::int32_t width = swap ? reader.SourceHeight() : reader.SourceWidth();
    const std::int32_t height = swap ? reader.SourceWidth() : reader.SourceHeight();
    PictureFit fit;
    fit.orientation = orientation;
    fit.rule = rule = PanelRule(width, height, options);
    if (options.Fit() == PanelFit::Fill)
        return DecodeFilled(reader, orientation, rule);
    fit.copy = PanelCopySize(fit.rule, width, height, options.panel.width, options.panel.height);
    return DecodeFittedPicture(reader, fit);
}

PanelPicture Packed(Picture picture, const PanelConvertOptions& options, const PreviewSize& rule, bool reduce) {
    const ConvertOptions& convert = options.convert;
    PanelPicture result;
    result.panel = options.panel;
    result.layout = {options.panel.format, picture.Width(), picture.Height(), ModeOf(options)};
    const int even = TakesTwoBytes(options.panel) ? convert.twoBytesPerPixel : 0;
    result.widthAdjusted = rule.widthAdjusted && picture.Width() % 2 == 0;
    result.oddWidthKept = even && picture.Width() % 2 != 0;
    if (options.panel.zlvFile) {
        if (reduce) {
            DitherToPanelLevels(picture, convert.dither);
            if (convert.dither == DitherMethod::None)
                RoundToPanelLevels(picture, convert.rounding);
        }
        result.data = CompensatePanelFaults(EncodeLcdBitmap(picture, result.layout.rgb444Mode), convert.panelFix);
        return result;
    }
    if (reduce)
        ReduceToPanelFormat(picture, options.panel.format, convert.rounding, convert.dither);
    result.data = CompensatePanelFaults(PackPanelPicture(picture, options.panel.format, result.layout.rgb444Mode),
                                        result.layout, convert.panelFix);
    return result;
}

PanelPicture FromZlv(const ConvertedPicture& converted, const PanelConvertOptions& options) {
    PanelPicture result;
    result.panel = options.panel;
    result.layout = {PanelFormat::Rgb444, converted.width, converted.height, converted.mode};
    result.data = converted.zlv;
    result.widthAdjusted = converted.widthAdjusted;
    result.oddWidthKept = converted.oddWidthKept;
    return result;
}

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

PanelFit PanelConvertOptions::Fit() const {
    if (fill)
        return PanelFit::Fill;
    return convert.stretchToFit ? PanelFit::Stretch : PanelFit::Fit;
}

void CheckPanelOptions(const PanelConvertOptions& options) {
    if (options.fill && options.convert.stretchToFit)
        throw std::invalid_argument("--fill and --stretch cannot be used together");
    if (options.convert.twoBytesPerPixel && !TakesTwoBytes(options.panel))
        throw std::invalid_argument("--two-bytes serves the 12-bit panels only (zelvane and rgb444), not " +
                                    options.panel.name);
    CheckFaultsPossible(options.panel.format, options.convert.panelFix);
}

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
    still.convert.orientation = OrientationUse::KeepStored;
    return ConvertForPanel(reader, still);
}

PanelPicture PanelTestCard(const PanelConvertOptions& options) {
    CheckPanelOptions(options);
    if (options.panel.zlvFile)
        return FromZlv(ConvertTestCard(options.convert), options);
    const Orientation turn = TurnOrientation(options.convert.turn);
    const bool swap = SwapsSides(turn);
    const std::int32_t width = options.panel.width, height = options.panel.height;
    Picture card = TurnUpright(MakeTestCardForPanel(swap ? height : width, swap ? width : height, options.panel.format),
                               turn);
    return Packed(std::move(card), options, PreviewSize{width, height, false}, false);
}

Picture ShownOnPanel(const PanelPicture& picture, const PanelFaults& faults) {
    if (picture.IsZlvFile())
        return ShownByPanel(picture.data, faults);
    return ShownByPanelData(AsReadByPanel(picture.data, picture.layout, faults), picture.layout);
}

std::vector<std::uint8_t> PanelPng(const PanelPicture& picture, const PanelFaults& faults) {
    return EncodePng(ShownOnPanel(picture, faults));
}

std::string PanelCSource(const PanelPicture& picture, const std::string& outputPath, const std::string& sourceName,
                         const COutputOptions& c) {
    if (picture.IsZlvFile())
        return CHeaderFor(picture.data, outputPath, sourceName, c);
    const bool twoBytes = picture.layout.rgb444Mode == LcdMode::OnePixelInTwoBytes &&
                          picture.layout.format == PanelFormat::Rgb444;
    return CPanelDataFor(picture.data, picture.panel.name, picture.layout.format, picture.layout.width,
                         picture.layout.height, twoBytes, outputPath, sourceName, c);
}

std::vector<std::uint8_t> PanelWiringPng(const PanelPicture& picture, const PanelFaults& faults) {
    if (picture.IsZlvFile())
        return WiringSheetPng(picture.data, faults);
    return EncodePng(PanelWiringSheet(picture.panel));
}

const char* PanelDataExtension(const PanelSpec& panel) { return panel.zlvFile ? ".zlv" : ".bin"; }

}  // namespace zelvane
