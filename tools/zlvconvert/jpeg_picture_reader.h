#pragma once
// JPEG through libjpeg-turbo, streamed scanline by scanline. When the
// target is at most half the picture in both dimensions, the decoder's DCT
// scaling (1/8 ... 4/8) gives rows no smaller than the target, so a large
// photo is never held, or even decoded, at full size.

#include <memory>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

// Reads the header; throws ConversionError ("cannot decode (...)").
std::unique_ptr<PictureReader> OpenJpegPicture(std::unique_ptr<InputStream> input);

// The numerator over 8 that libjpeg-turbo is asked to scale by: the
// smallest of 1 ... 4 whose rows are at least target in both dimensions,
// when the target is at most half the source in both; otherwise 8.
int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight);

}  // namespace zelvane
