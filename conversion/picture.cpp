/*
 * Validates a picture's size before its pixels are allocated, and copies rows out for callers that
 * read through a RowSource.
 */
#include "picture.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zelvane {

namespace {

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("picture size is negative");
    // size_t is 32 bits on the Windows build: guard the product and its byte size.
    const auto maxPixels = std::numeric_limits<std::size_t>::max() / sizeof(Rgb);
    // Dividing avoids the product that could overflow: with a 32-bit size_t, 65536 x 65536 would
    // wrap to 0. Width 0 is let through first because it cannot be a divisor.
    if (width != 0 && static_cast<std::size_t>(height) > maxPixels / static_cast<std::size_t>(width))
        throw std::length_error("picture too large");
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

Picture::Picture(std::int32_t width, std::int32_t height, Rgb fill)
    : m_width(width), m_height(height), m_pixels(PixelCount(width, height), fill) {}

void PictureRowSource::ReadRow(std::int32_t y, Rgb* pixels) {
    // m_picture is a reference, so the picture must outlive this source.
    const Rgb* row = m_picture.Row(y);
    std::copy(row, row + m_picture.Width(), pixels);
}

}  // namespace zelvane
