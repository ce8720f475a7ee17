#pragma once
// A decoded picture file, over the GDI+ flat API.
//
// Load reads the whole file into memory it owns and decodes from there, so
// the file is closed, and free for others, as soon as Load returns. Only the
// first frame or page is taken. Pixels are handed out row by row as 24-bit
// blue-green-red: palette pictures come out expanded through their palette,
// and alpha is dropped, each pixel keeping the colour it stores.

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

    bool IsNull() const { return !m_bitmap; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void Destroy();

    // Copies row y (0 = top) into bgr as GetWidth() pixels of blue, green,
    // red bytes, converted from the decoded bitmap one row at a time: no
    // full-size copy is made. bgr must hold GetWidth() * 3 bytes. A failure
    // HRESULT for a null image, a row out of range or a conversion GDI+
    // refuses.
    HRESULT CopyRowBgr(int y, BYTE* bgr) const;

private:
    OwnedStream m_stream;  // GDI+ may read the data again while the bitmap lives
    OwnedGdiplusBitmap m_bitmap;
    int m_width = 0;
    int m_height = 0;
    mutable std::vector<BYTE> m_row;  // one row as GDI+ hands it out
};
