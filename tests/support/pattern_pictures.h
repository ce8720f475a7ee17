#pragma once
// Pictures and files the zlvconvert tests decode: made in code, small, odd
// sized and asymmetric, so flips, off-by-ones and channel swaps show. BMP,
// PNG, GIF and JPEG files of them come from test_support (picture_encoders.h,
// jpeg_files.h); TIFF through GdkPixbuf is here.

#include <cstdint>
#include <string>

#include "jpeg_files.h"
#include "picture.h"
#include "picture_encoders.h"

namespace zelvane::testing {

using Bytes = test_support::Bytes;

// Every pixel differs from its neighbours in every channel.
Picture Pattern(std::int32_t width, std::int32_t height);

using test_support::EncodeJpeg;

// TIFF through GdkPixbuf's saver.
Bytes EncodeTiff(const Picture& picture);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace zelvane::testing
