#pragma once
// Pictures and files the zlvconvert tests decode: made in code, small, odd
// sized and asymmetric, so flips, off-by-ones and channel swaps show. BMP,
// PNG and GIF files of them come from test_support (picture_encoders.h);
// the lossy and library-written formats are here.

#include <cstdint>
#include <string>

#include "picture.h"
#include "picture_encoders.h"

namespace zelvane::testing {

using Bytes = test_support::Bytes;

// Every pixel differs from its neighbours in every channel.
Picture Pattern(std::int32_t width, std::int32_t height);

// Baseline JPEG through libjpeg; quality 95, 4:2:0 unless `fullChroma`.
Bytes EncodeJpeg(const Picture& picture, int quality = 95, bool fullChroma = false);

// TIFF through GdkPixbuf's saver.
Bytes EncodeTiff(const Picture& picture);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace zelvane::testing
