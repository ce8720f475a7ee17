/*
 * Turns a source size into a display size and then a copy size. FitPanelSize may leave a thin side
 * at 0; PanelCopySize takes that result with the same source and panel sizes and replaces the 0.
 */
#include "preview_size.h"

namespace zelvane {

namespace {

std::int32_t CopySide(std::int32_t ruleSide, std::int32_t sourceSide, std::int32_t panelSide) {
    if (ruleSide != 0)
        return ruleSide;
    // For a 130 panel, 1000 x 3 gives height 0 and the copy keeps 3; 40000 x 200 also gives 0, but
    // 200 exceeds the panel, so 1.
    return sourceSide > panelSide ? 1 : sourceSide;
}

// side x panelSide / other, truncated. The product is formed in 64 bits:
// in 32 it overflows for sources beyond about 16.5 million pixels.
std::int32_t ScaleToPanel(std::int32_t side, std::int32_t panelSide, std::int32_t other) {
    // Both calls pass other > panelSide, so the quotient never exceeds side and fits 32 bits.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(side) * panelSide / other);
}

}  // namespace

PreviewSize FitPanelSize(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t panelWidth,
                         std::int32_t panelHeight, int stretchToFit, int twoBytesPerPixel) {
    PreviewSize size{sourceWidth, sourceHeight, false};
    if (size.width > panelWidth) {
        // Must precede the width's change, as it divides by the old width.
        size.height = ScaleToPanel(size.height, panelWidth, size.width);
        size.width = panelWidth;
    }
    // 200 x 400 arrives here as 130 x 260 and leaves as 65 x 130.
    if (size.height > panelHeight) {
        size.width = ScaleToPanel(size.width, panelHeight, size.height);
        size.height = panelHeight;
    }
    if (stretchToFit) {
        size.width = panelWidth;
        size.height = panelHeight;
    }
    // Follows the stretch, so an odd panel width is evened too; 1 becomes 0.
    if (twoBytesPerPixel && size.width % 2 != 0) {
        size.width = (size.width / 2) * 2;
        size.widthAdjusted = true;
    }
    return size;
}

CopySize PanelCopySize(const PreviewSize& rule, std::int32_t sourceWidth, std::int32_t sourceHeight,
                       std::int32_t panelWidth, std::int32_t panelHeight) {
    return {CopySide(rule.width, sourceWidth, panelWidth), CopySide(rule.height, sourceHeight, panelHeight)};
}

PreviewSize FitPreviewSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                           int stretchToFit, int twoBytesPerPixel) {
    return FitPanelSize(sourceWidth, sourceHeight, kPanelEdge, kPanelEdge, stretchToFit, twoBytesPerPixel);
}

CopySize PreviewCopySize(const PreviewSize& rule, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    return PanelCopySize(rule, sourceWidth, sourceHeight, kPanelEdge, kPanelEdge);
}

}  // namespace zelvane
