/*
 * Computes sizes only and touches no pixels. FitPreviewSize applies the shrink, stretch and
 * even-width rules in that order; PreviewCopySize then takes its result and replaces a side of 0.
 */
#include "preview_size.h"

namespace zelvane {

namespace {

std::int32_t CopySide(std::int32_t ruleSide, std::int32_t sourceSide) {
    if (ruleSide != 0)
        return ruleSide;
    return sourceSide > kPanelEdge ? 1 : sourceSide;
}

// side x kPanelEdge / other, truncated. The product is formed in 64 bits:
// in 32 it overflows for sources beyond about 16.5 million pixels.
std::int32_t ScaleToPanel(std::int32_t side, std::int32_t other) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(side) * kPanelEdge / other);
}

}  // namespace

PreviewSize FitPreviewSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                           int stretchToFit, int twoBytesPerPixel) {
    PreviewSize size{sourceWidth, sourceHeight, false};
    if (size.width > kPanelEdge) {
        // The height is scaled before the width is overwritten, as the ratio needs the old width:
        // 400 x 300 becomes 130 x 97.
        size.height = ScaleToPanel(size.height, size.width);
        size.width = kPanelEdge;
    }
    // Tests the height the first step left: 200 x 400 becomes 130 x 260, then 65 x 130.
    if (size.height > kPanelEdge) {
        size.width = ScaleToPanel(size.width, size.height);
        size.height = kPanelEdge;
    }
    if (stretchToFit) {
        size.width = kPanelEdge;
        size.height = kPanelEdge;
    }
    // Comes last so that it sees the final width: 65 becomes 64, and 1 becomes 0.
    if (twoBytesPerPixel && size.width % 2 != 0) {
        size.width = (size.width / 2) * 2;
        size.widthAdjusted = true;
    }
    return size;
}

CopySize PreviewCopySize(const PreviewSize& rule, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    return {CopySide(rule.width, sourceWidth), CopySide(rule.height, sourceHeight)};
}

}  // namespace zelvane
