#pragma once
// JPEG through libjpeg-turbo, streamed scanline by scanline, a large photo
// at a reduced DCT scale, so it is never held, or even decoded, at full size.

#include <cstdint>

namespace zelvane {

// The numerator over 8 that libjpeg-turbo is asked to scale by: the
// smallest of 1, 2 and 4 whose output has at least 5.5 samples for every
// target pixel on both sides, else 8 (a full decode). At those scales each
// sample is the mean of a square of pixels, and with 5.5 x 5.5 of them per
// target pixel the copy is as close to a full decode's exact area average
// as a 24-megapixel photo's 1/8 decode (bench/jpeg_fidelity_bench.sh); the
// other scales' smaller inverse DCTs are not means and come out further
// off. A picture that already fits is never reduced.
int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight);

}  // namespace zelvane
