#include "PictureBitmaps.h"

#include <climits>
#include <stdexcept>

namespace {

// Bytes in one row of a DIB: rows are padded to 4 bytes.
std::size_t DibStride(std::int32_t width, int bitsPerPixel) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32) * 4;
}

// The stride of a 24-bit DIB of this size; throws what when its bytes
// cannot be addressed.
std::size_t CheckedStride24(std::int32_t width, std::int32_t height, const char* what) {
    const std::size_t stride = DibStride(width, 24);
    if (stride > static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(height))
        throw std::runtime_error(what);
    return stride;
}

// A 24-bit DIB with rows top to bottom, like a Picture.
BITMAPINFO TopDown24BitInfo(std::int32_t width, std::int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

void BgrRowToRgb(const BYTE* bgr, std::int32_t width, zelvane::Rgb* out) {
    for (std::int32_t x = 0; x < width; ++x, bgr += 3)
        out[x] = zelvane::Rgb{bgr[2], bgr[1], bgr[0]};
}

struct ScreenDc {
    HDC dc = ::GetDC(nullptr);
    ~ScreenDc() {
        if (dc)
            ::ReleaseDC(nullptr, dc);
    }
};

}  // namespace

OwnedBitmap CreateBitmapFromPicture(const zelvane::Picture& picture) {
    if (picture.IsEmpty())
        return OwnedBitmap();
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    const std::size_t stride = CheckedStride24(width, height, "picture too large for a bitmap");
    BITMAPINFO info = TopDown24BitInfo(width, height);
    void* bits = nullptr;
    OwnedBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits)
        throw std::runtime_error("the system could not make a bitmap");

    auto* rowBytes = static_cast<BYTE*>(bits);
    for (std::int32_t y = 0; y < height; ++y, rowBytes += stride) {
        const zelvane::Rgb* row = picture.Row(y);
        BYTE* out = rowBytes;
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            out[0] = row[x].blue;
            out[1] = row[x].green;
            out[2] = row[x].red;
        }
    }
    return bitmap;
}

zelvane::Picture PictureFromBitmap(HBITMAP bitmap) {
    if (!bitmap)
        throw std::runtime_error("no bitmap");
    // GetObject cannot tell a top-down DIB section from a bottom-up one (both
    // report a positive height), so the rows come through GetDIBits, which
    // asks for top-down rows whatever the bitmap's own layout.
    BITMAP plain{};
    if (::GetObjectW(bitmap, sizeof plain, &plain) == 0)
        throw std::runtime_error("the bitmap could not be read");
    const std::int32_t width = plain.bmWidth;
    const std::int32_t height = plain.bmHeight;
    zelvane::Picture picture(width, height);
    if (picture.IsEmpty())
        return picture;
    const std::size_t stride = CheckedStride24(width, height, "bitmap too large");
    BITMAPINFO info = TopDown24BitInfo(width, height);  // GetDIBits then gives top-down rows
    std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
    ScreenDc screen;
    if (!screen.dc ||
        ::GetDIBits(screen.dc, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS) != height)
        throw std::runtime_error("the bitmap's pixels could not be read");
    for (std::int32_t y = 0; y < height; ++y)
        BgrRowToRgb(bits.data() + static_cast<std::size_t>(y) * stride, width, picture.Row(y));
    return picture;
}
