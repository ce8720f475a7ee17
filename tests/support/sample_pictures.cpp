#include "sample_pictures.h"

namespace test_support {

zelvane::Picture MakeQuadrants(std::int32_t width, std::int32_t height) {
    // Channel values chosen away from nibble boundaries where it matters
    // little, and distinct in every nibble, so a channel swap shows.
    const zelvane::Rgb topLeft{0xF4, 0x27, 0x13};
    const zelvane::Rgb topRight{0x2A, 0xE6, 0x45};
    const zelvane::Rgb bottomLeft{0x38, 0x51, 0xD9};
    const zelvane::Rgb bottomRight{0xC7, 0xB2, 0x6E};
    zelvane::Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            const bool top = y < height / 2;
            zelvane::Rgb c = top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
            if (y >= height / 8 && y < height / 4) {  // a ramp across the top half
                c.red = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
                c.blue = static_cast<std::uint8_t>(255 - c.red);
            }
            picture.SetPixel(x, y, c);
        }
    }
    return picture;
}

zelvane::Picture MakeTestCard(std::int32_t width, std::int32_t height) {
    const zelvane::Rgb red{0xE8, 0x18, 0x20};
    const zelvane::Rgb blue{0x20, 0x30, 0xC8};
    zelvane::Picture picture(width, height, blue);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // An "F" in the left half: stem, top bar, middle bar.
            const bool stem = x >= width / 8 && x < width / 4 && y >= height / 8 && y < height * 7 / 8;
            const bool top = y >= height / 8 && y < height / 4 && x >= width / 8 && x < width / 2;
            const bool middle = y >= height * 3 / 8 && y < height / 2 && x >= width / 8 && x < width * 3 / 8;
            if (stem || top || middle)
                picture.SetPixel(x, y, red);
            else if (x >= width * 5 / 8) {  // a grey ramp down the right side
                const auto g = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
                picture.SetPixel(x, y, {g, g, g});
            }
        }
    }
    return picture;
}

zelvane::Picture TurnedByHand(const zelvane::Picture& picture, int degrees, zelvane::Flip flip) {
    // A quarter turn clockwise puts the top row in the right column.
    zelvane::Picture p = picture;
    for (int quarter = 0; quarter < degrees / 90; ++quarter) {
        zelvane::Picture turned(p.Height(), p.Width());
        for (std::int32_t y = 0; y < p.Height(); ++y)
            for (std::int32_t x = 0; x < p.Width(); ++x)
                turned.SetPixel(p.Height() - 1 - y, x, p.PixelAt(x, y));
        p = turned;
    }
    zelvane::Picture out(p.Width(), p.Height());
    for (std::int32_t y = 0; y < p.Height(); ++y)
        for (std::int32_t x = 0; x < p.Width(); ++x)
            out.SetPixel(flip == zelvane::Flip::Horizontal ? p.Width() - 1 - x : x,
                         flip == zelvane::Flip::Vertical ? p.Height() - 1 - y : y, p.PixelAt(x, y));
    return out;
}

}  // namespace test_support
