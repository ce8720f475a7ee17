#pragma once
// Every other format GdkPixbuf's loaders read (BMP, GIF, TIFF, ICO, PNM,
// TGA, ...). The header is fed in small pieces until the loader knows the
// size; the picture is then decoded whole, as GdkPixbuf always does. The
// first frame of an animation is taken; alpha is dropped (GdkPixbuf keeps
// colour and alpha apart, so the colour is as stored).

#include <memory>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

// Throws ConversionError ("cannot decode (...)").
std::unique_ptr<PictureReader> OpenPixbufPicture(std::unique_ptr<InputStream> input);

}  // namespace zelvane
