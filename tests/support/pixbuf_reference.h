#pragma once
// GdkPixbuf as the reference decoder of the Linux tests: a file decoded by
// the loader of one format, its colours and alpha apart.

#include <cstdint>
#include <optional>
#include <vector>

#include "picture.h"
#include "picture_encoders.h"

namespace test_support {

struct PixbufPicture {
    zelvane::Picture colour;
    std::vector<std::uint8_t> alpha;  // 255 where the picture has none
    bool Opaque(std::int32_t x, std::int32_t y) const {
        return alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(colour.Width()) +
                     static_cast<std::size_t>(x)] == 255;
    }
};

// The file through GdkPixbuf's loader for `type` ("bmp", "gif", "tiff", ...);
// nothing when the loader refuses it. Throws std::runtime_error when there
// is no loader for the type.
std::optional<PixbufPicture> DecodeWithPixbuf(const Bytes& file, const char* type);

}  // namespace test_support
