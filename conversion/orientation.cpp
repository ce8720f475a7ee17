/*
 * Turns a stored picture upright by computing, for each stored pixel, where it lands in a new
 * picture. Each orientation maps pixels one to one, so every pixel of the result is written
 * exactly once.
 */
#include "orientation.h"

namespace zelvane {

// The range is tested before the cast, so TurnUpright's switch gets no value without a case from
// here.
Orientation OrientationFromTag(std::uint32_t value) {
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::Normal;
}

// Relies on the enum's numbering: the four orientations that exchange x and y are the last four.
bool SwapsSides(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

Picture TurnUpright(const Picture& stored, Orientation orientation) {
    if (orientation == Orientation::Normal)
        return stored;
    const std::int32_t w = stored.Width(), h = stored.Height();
    const bool swap = SwapsSides(orientation);
    Picture upright(swap ? h : w, swap ? w : h);
    // For each stored pixel (x, y), its place (u, v) in the upright picture.
    for (std::int32_t y = 0; y < h; ++y) {
        const Rgb* row = stored.Row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            std::int32_t u = x, v = y;
            switch (orientation) {
            case Orientation::Normal: break;
            case Orientation::MirrorX: u = w - 1 - x; break;
            case Orientation::Rotate180: u = w - 1 - x, v = h - 1 - y; break;
            case Orientation::MirrorY: v = h - 1 - y; break;
            case Orientation::Transpose: u = y, v = x; break;
            // In a 3 x 2 stored picture, pixel (0, 0) goes to (1, 0), the top right of the 2 x 3
            // result.
            case Orientation::Rotate90: u = h - 1 - y, v = x; break;
            case Orientation::Transverse: u = h - 1 - y, v = w - 1 - x; break;
            case Orientation::Rotate270: u = y, v = w - 1 - x; break;
            }
            upright.SetPixel(u, v, row[x]);
        }
    }
    return upright;
}

}  // namespace zelvane
