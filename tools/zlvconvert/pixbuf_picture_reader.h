#pragma once
// BMP, GIF, TIFF and ICO through GdkPixbuf's loaders. Only the loader for
// the format the caller named is used, so no other loader GdkPixbuf has
// installed (SVG, XPM, TGA, ...) ever sees our input. The header is fed in
// small pieces until the loader knows the size; the picture is then decoded
// whole, as GdkPixbuf always does. The first frame of an animation is
// taken; alpha is dropped (GdkPixbuf keeps colour and alpha apart, so the
// colour is as stored).

#include <memory>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

// Drops the messages GdkPixbuf and its loaders log (criticals about bad
// sizes, warnings about corrupt data); the errors they return still count.
void QuietenPixbufLoaders();

// type is GdkPixbuf's name for the format: "bmp", "gif", "tiff", "ico".
// A picture beyond maxPixels is refused as soon as the loader tells its
// size, and the loader asked to make it 1 x 1 meanwhile. Throws
// ConversionError ("cannot decode (...)", "picture too large (...)").
std::unique_ptr<PictureReader> OpenPixbufPicture(std::unique_ptr<InputStream> input, const char* type,
                                                 std::int64_t maxPixels);

}  // namespace zelvane
