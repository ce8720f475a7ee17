#pragma once
// Between the conversion core's Picture and the platform's pictures: a
// decoded picture file read row by row, and the preview's bitmap.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Image.h"
#include "OwnedHandle.h"
#include "picture.h"

// The rows of a loaded CImage, for ResizePicture: each row is converted when
// asked for, so no full-size Picture is made. ReadRow throws
// std::runtime_error if GDI+ cannot hand out a row. The image must stay
// loaded while the source is used.
class ImageRowSource final : public zelvane::RowSource {
public:
    explicit ImageRowSource(const CImage& image);  // throws std::invalid_argument for a null image
    std::int32_t Width() const override { return m_image.GetWidth(); }
    std::int32_t Height() const override { return m_image.GetHeight(); }
    void ReadRow(std::int32_t y, zelvane::Rgb* pixels) override;

private:
    const CImage& m_image;
    std::vector<BYTE> m_bgr;
};

// A 24-bit DIB section holding the picture. (Not 32-bit: a bitmap static
// control of common controls 6 copies a 32-bit bitmap instead of showing the
// one it is given.) An empty picture gives an empty owner; throws
// std::runtime_error when the system cannot make the bitmap.
OwnedBitmap CreateBitmapFromPicture(const zelvane::Picture& picture);

// The bitmap's pixels as a Picture, read in one GetDIBits pass: right for
// top-down and bottom-up DIB sections and for device-dependent bitmaps. The
// bitmap must not be selected into a device context. Throws
// std::runtime_error for a null or unreadable bitmap.
zelvane::Picture PictureFromBitmap(HBITMAP bitmap);
