#pragma once
// JPEG through libjpeg-turbo, streamed scanline by scanline, at the
// smallest DCT scale whose rows are still no smaller than the target, so a
// large photo is never held, or even decoded, at full size.

#include <cstdint>

namespace zelvane {

// The numerator over 8 that libjpeg-turbo is asked to scale by: the
// smallest of 1 ... 8 whose output (each side rounded up, as libjpeg
// rounds) is at least the target in both dimensions.
int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight);

}  // namespace zelvane
