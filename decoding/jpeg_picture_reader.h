#pragma once
// JPEG through libjpeg-turbo, streamed scanline by scanline, a large photo
// at a reduced DCT scale, so it is never held, or even decoded, at full size.

#include <cstdint>

namespace zelvane {

// The numerator over 8 that libjpeg-turbo is asked to scale by: 1 when
// that leaves at least 5.5 samples for every target pixel on both sides,
// else 2 or 4 when that leaves at least 8, else 8 (a full decode). At those
// scales each sample is the mean of a square of pixels (the other scales'
// smaller inverse DCTs are not means, and come out further off), and the
// more samples a target pixel averages, the closer the copy comes to a full
// decode's exact area average (bench/jpeg_fidelity_bench.sh): from 8, within
// 0.1 levels; 1/8 of a 24-megapixel photo has 5.8, and the speed of its
// decode, which 2/8 would cost a fifth of, is kept. A picture that already
// fits is never reduced.
int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight);

}  // namespace zelvane
