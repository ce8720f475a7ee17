#pragma once
// The size at which a picture is shown and saved: fitted within the panel's
// 130 x 130 pixels, or stretched to exactly that.

#include <cstdint>

namespace zelvane {

// The largest width and height a picture is given.
constexpr std::int32_t kPanelEdge = 130;

struct PreviewSize {
    std::int32_t width = 0;   // 0 ... kPanelEdge
    std::int32_t height = 0;  // 0 ... kPanelEdge
    bool widthAdjusted = false;  // an odd width was rounded down to an even one

    friend bool operator==(const PreviewSize& a, const PreviewSize& b) {
        return a.width == b.width && a.height == b.height && a.widthAdjusted == b.widthAdjusted;
    }
};

// Shrinks the source size to fit the panel, keeping its aspect ratio with
// truncating integer division (first by width, then by the height that step
// left); a picture within the panel keeps its size. stretchToFit gives
// kPanelEdge x kPanelEdge instead. twoBytesPerPixel rounds an odd width down.
// A very thin source gives 0 for its short side; that 0 is returned as is.
// Expects non-negative source sizes; never fails.
PreviewSize FitPreviewSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                           int stretchToFit, int twoBytesPerPixel);

// The size of the picture actually made for the preview and the file. The
// rule's 0 for a thin picture's short side would mean "keep the source's
// size": that stands while the source fits the panel in that dimension,
// otherwise the copy is 1 pixel there, so nothing beyond the panel is made.
struct CopySize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
CopySize PreviewCopySize(const PreviewSize& rule, std::int32_t sourceWidth, std::int32_t sourceHeight);

// The same rule for a panel of any size (panel_preset.h): panelWidth and
// panelHeight in place of kPanelEdge, the width's step first, then the
// height's. FitPreviewSize and PreviewCopySize are these for 130 x 130.
// Expects non-negative sizes and panel sides of at least 1; never fails.
PreviewSize FitPanelSize(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t panelWidth,
                         std::int32_t panelHeight, int stretchToFit, int twoBytesPerPixel);
CopySize PanelCopySize(const PreviewSize& rule, std::int32_t sourceWidth, std::int32_t sourceHeight,
                       std::int32_t panelWidth, std::int32_t panelHeight);

}  // namespace zelvane
