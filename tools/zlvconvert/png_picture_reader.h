#pragma once
// PNG through libpng, streamed row by row for non-interlaced files (an
// interlaced file is assembled in memory first, as its passes require).
// Gamma, colour-profile and transparency chunks are ignored: the pixels
// are taken as stored, 16-bit channels cut to their high byte, alpha dropped.

#include <memory>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

// Reads the header; throws ConversionError ("cannot decode (...)").
std::unique_ptr<PictureReader> OpenPngPicture(std::unique_ptr<InputStream> input);

}  // namespace zelvane
