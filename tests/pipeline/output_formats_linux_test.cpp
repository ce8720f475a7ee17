/*
 * Checks EncodePng and PanelPreviewPng by decoding their output with libpng and comparing pixels
 * with the expected ones.
 */
#include "output_formats.h"
#include "png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include "lcd_bitmap_reader.h"
#include "pattern_pictures.h"

namespace zelvane {
namespace {

using testing::Bytes;

// Decodes with libpng, an independent decoder, to 8-bit RGB.
Picture DecodeWithLibpng(const Bytes& png) {
    // libpng's simplified API requires a zeroed structure with its version set.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(image.message);
    // Set between the two read calls: it selects the conversion to RGB and decides what
    // PNG_IMAGE_SIZE returns.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    Picture picture(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            // In a 7-pixel-wide picture, pixel (2, 1) starts at byte (7 + 2) * 3 = 27.
            const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * picture.Width() + x) * 3;
            picture.SetPixel(x, y, {p[0], p[1], p[2]});
        }
    return picture;
}

TEST(PngWriterTest, PngHoldsThePicture) {
    // 200 x 200 is more than one deflate block.
    for (std::int32_t side : {1, 7, 200}) {
        SCOPED_TRACE(side);
        // Heights come out as 1, 5 and 134, so the larger pictures are not square and swapped
        // dimensions show up.
        const Picture source = testing::Pattern(side, side - side / 3);
        const Picture back = DecodeWithLibpng(EncodePng(source));
        ASSERT_EQ(back.Width(), source.Width());
        ASSERT_EQ(back.Height(), source.Height());
        for (std::int32_t y = 0; y < source.Height(); ++y)
            for (std::int32_t x = 0; x < source.Width(); ++x)
                ASSERT_EQ(back.PixelAt(x, y), source.PixelAt(x, y)) << x << "," << y;
    }
    EXPECT_THROW(EncodePng(Picture(0, 4)), std::invalid_argument);
}

TEST(OutputFormatsTest, PanelPreviewShowsTheStoredLevels) {
    // Mode 4, 1 x 2: 0x0A 0xCE is (A, C, E); 0x00 0x1F is (0, 1, F).
    const Bytes zlv = {4, 1, 2, 0x0A, 0xCE, 0x00, 0x1F};
    const Picture shown = DecodeWithLibpng(PanelPreviewPng(zlv));
    ASSERT_EQ(shown.Width(), 1);
    ASSERT_EQ(shown.Height(), 2);
    // Each 4-bit level is repeated to fill 8 bits: A becomes 0xAA, so 0 stays black and F reaches
    // 255.
    EXPECT_EQ(shown.PixelAt(0, 0), (Rgb{0xAA, 0xCC, 0xEE}));
    EXPECT_EQ(shown.PixelAt(0, 1), (Rgb{0x00, 0x11, 0xFF}));
    // The header promises two pixels, which take four bytes, but one follows.
    EXPECT_THROW(PanelPreviewPng({4, 1, 2, 0x0A}), MalformedLcdBitmapError);
}

}  // namespace
}  // namespace zelvane
