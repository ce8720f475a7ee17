#pragma once
// The common PNGs decoded at the speed of inflate: gray, gray+alpha, RGB
// and RGBA of 8 or 16 bits (16 cut to 8 as libpng cuts them), palette of
// 1, 2, 4 or 8 bits and gray of 1, 2 or 4 bits, non-interlaced or Adam7,
// with ISA-L's inflate (on Linux, on a second thread ahead of the rows for
// a large picture) or zlib's, and our own unfilter. It gives the libpng reader's
// rows, orientation and colour profile exactly: alpha, transparency and
// gamma are ignored, a palette index beyond PLTE is black.
//
// It takes a file only when everything up to the first IDAT is plain (see
// png_fast_reader.cpp). A damaged checksum, or a file cut after its image
// data, it refuses itself in libpng's words, so that the file is decoded
// once; any other error in the image data hands the whole file to the
// libpng reader from its first byte, which skips the rows already given
// out and goes on from there, so the rows, the refusal and its message are
// libpng's.

#include <memory>

#include "input_stream.h"
#include "picture_reader.h"

namespace zelvane {

// The reader when the fast path takes the file (the input is then moved
// from); nullptr, with the input rewound to its first byte, when it leaves
// the file to libpng. The environment variable ZELVANE_PNG_FAST_PATH=0
// turns the fast path off, for comparing the two. Throws ConversionError
// ("picture too large") as OpenPngPicture does.
std::unique_ptr<PictureReader> OpenFastPngPicture(std::unique_ptr<InputStream>& input, const DecodeLimits& limits);

}  // namespace zelvane
