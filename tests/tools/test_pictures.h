#pragma once
// Pictures and files the zlvconvert tests decode: made in code, small, odd
// sized and asymmetric, so flips, off-by-ones and channel swaps show.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace zelvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Every pixel differs from its neighbours in every channel.
Picture Pattern(std::int32_t width, std::int32_t height);

// 24-bit bottom-up BMP.
Bytes EncodeBmp(const Picture& picture);

// GIF with a 4-colour palette; every pixel must be one of `palette`.
Bytes EncodeGif(const Picture& picture, const Rgb (&palette)[4]);

// Baseline JPEG through libjpeg; quality 95, 4:2:0 unless `fullChroma`.
Bytes EncodeJpeg(const Picture& picture, int quality = 95, bool fullChroma = false);

// TIFF through GdkPixbuf's saver.
Bytes EncodeTiff(const Picture& picture);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace zelvane::testing
