#pragma once
// A decoded picture file, over the GDI+ flat API.
//
// Load opens the file as a stream GDI+ reads from while the image lives, and
// learns the picture's size. Only the first frame or page is taken. The
// pixels are converted by GDI+ in one pass when the first row is asked for,
// and handed out row by row as 24-bit blue-green-red: palette pictures come
// out expanded through their palette, and alpha is dropped, each pixel
// keeping the colour it stores.

#include <windows.h>

#include <vector>

#include "OwnedHandle.h"

struct IStream;
namespace Gdiplus {
class GpBitmap;
}

struct GdiplusBitmapTraits {
    using Handle = Gdiplus::GpBitmap*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle bitmap);  // GdipDisposeImage
};
using OwnedGdiplusBitmap = OwnedHandle<GdiplusBitmapTraits>;

struct ComStreamTraits {
    using Handle = IStream*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle stream);  // Release
};
using OwnedStream = OwnedHandle<ComStreamTraits>;

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Decodes the file. S_OK on success; on any failure (missing or unreadable
    // file, unknown, damaged or truncated data, lack of memory) a failure
    // HRESULT, and the image is null. An image loaded before is released first.
    HRESULT Load(LPCWSTR path);

    bool IsNull() const { return m_width == 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The Exif orientation GDI+ read from the file, 1 ... 8 as stored (any
    // other number is the file's own); 0 when it holds none as one SHORT.
    int GetOrientationTag() const { return m_orientationTag; }
    void Destroy();

    // Copies row y (0 = top) into bgr as GetWidth() pixels of blue, green,
    // red bytes. The first call has GDI+ convert the whole picture, in one
    // LockBits, into 32-bit pixels this image keeps; the file is then
    // closed. bgr must hold
    // GetWidth() * 3 bytes. A failure HRESULT for a null image, a row out of
    // range, a conversion GDI+ refuses or no memory for the pixels.
    HRESULT CopyRowBgr(int y, BYTE* bgr) const;

private:
    HRESULT LockAllPixels() const;

    // GDI+ reads the file while the bitmap lives; both go once the pixels are converted.
    mutable OwnedStream m_stream;
    mutable OwnedGdiplusBitmap m_bitmap;
    int m_width = 0;
    int m_height = 0;
    int m_orientationTag = 0;
    mutable std::vector<BYTE> m_pixels;  // the whole picture, blue-green-red-alpha, once asked for
};
