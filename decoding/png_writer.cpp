/*
 * Packs the picture's pixels into one top-down RGB buffer, then runs libpng's simplified write API
 * over it twice, once to learn the file's size and once to fill a vector of that size.
 */
#include "png_writer.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace zelvane {

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
    if (picture.IsEmpty())
        throw std::invalid_argument("a PNG cannot hold an empty picture");
    std::vector<std::uint8_t> rows;
    // Widened before multiplying, so the product is not computed in 32 bits.
    rows.reserve(static_cast<std::size_t>(picture.Width()) * 3 * static_cast<std::size_t>(picture.Height()));
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            rows.insert(rows.end(), {p.red, p.green, p.blue});
        }

    // libpng needs the struct zeroed, with its version set, before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.Width());
    image.height = static_cast<png_uint_32>(picture.Height());
    image.format = PNG_FORMAT_RGB;
    // Rows lie unpadded, top row first: a width of 5 gives a stride of 15.
    const png_int_32 stride = static_cast<png_int_32>(picture.Width()) * 3;
    // First the size libpng needs, then the file itself.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), stride, nullptr))
        throw std::runtime_error(std::string("cannot write PNG (") + image.message + ")");
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rows.data(), stride, nullptr))
        throw std::runtime_error(std::string("cannot write PNG (") + image.message + ")");
    // The second call leaves in size the bytes it wrote.
    png.resize(size);
    png_image_free(&image);
    return png;
}

}  // namespace zelvane
