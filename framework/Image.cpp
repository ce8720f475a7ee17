#include "Image.h"

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "GdiPlusSession.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

void GdiplusBitmapTraits::Close(Handle bitmap) { GdipDisposeImage(bitmap); }

void ComStreamTraits::Close(Handle stream) { stream->Release(); }

namespace {

// The file as a read-only stream; others may read and write it meanwhile,
// as they may with any file a viewer has open.
HRESULT OpenFileStream(LPCWSTR path, OwnedStream& stream) {
    IStream* created = nullptr;
    const HRESULT hr = ::SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                                nullptr, &created);
    if (FAILED(hr))
        return hr;
    stream.Reset(created);
    return S_OK;
}

// Converts rows into a caller's buffer of 32-bit pixels, blue, green, red,
// alpha. Non-premultiplied ARGB keeps each pixel's stored colour whatever its
// alpha; a conversion straight to 24 bits could blend it with black.
HRESULT LockRows(GpBitmap* bitmap, int y, int width, int rows, BYTE* bgra) {
    const GpRect rect(0, y, width, rows);
    BitmapData data{};
    data.Width = static_cast<UINT>(width);
    data.Height = static_cast<UINT>(rows);
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = bgra;
    // With a buffer of our own GDI+ converts into it and keeps no copy.
    if (GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB,
                           &data) != Ok)
        return E_FAIL;
    return GdipBitmapUnlockBits(bitmap, &data) == Ok ? S_OK : E_FAIL;
}

// Property items are variable-length records GDI+ copies into our buffer,
// which is 8-byte aligned for the item's header.
int ReadOrientationTag(GpBitmap* bitmap) {
    UINT bytes = 0;
    if (GdipGetPropertyItemSize(bitmap, PropertyTagOrientation, &bytes) != Ok || bytes < sizeof(PropertyItem))
        return 0;
    std::vector<std::uint64_t> buffer((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    if (GdipGetPropertyItem(bitmap, PropertyTagOrientation, bytes, item) != Ok)
        return 0;
    if (item->type != PropertyTagTypeShort || item->length != sizeof(std::uint16_t) || !item->value)
        return 0;
    std::uint16_t value = 0;
    std::memcpy(&value, item->value, sizeof value);
    return value;
}

}  // namespace

HRESULT CImage::Load(LPCWSTR path) {
    Destroy();
    if (!path || !*path)
        return E_INVALIDARG;
    if (!CGdiPlusSession::Shared().IsStarted())
        return E_FAIL;

    OwnedStream stream;
    HRESULT hr = OpenFileStream(path, stream);
    if (FAILED(hr))
        return hr;

    GpBitmap* created = nullptr;
    if (GdipCreateBitmapFromStream(stream.Get(), &created) != Ok || !created)
        return E_FAIL;
    OwnedGdiplusBitmap bitmap(created);

    // A new bitmap shows its first frame or page; that is the one we keep.
    UINT width = 0;
    UINT height = 0;
    if (GdipGetImageWidth(bitmap.Get(), &width) != Ok || GdipGetImageHeight(bitmap.Get(), &height) != Ok)
        return E_FAIL;
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX ||
        width > INT_MAX / 4)
        return E_FAIL;

    // GDI+ may put off decoding until the pixels are first asked for; asking
    // for one now makes damaged data fail here rather than halfway through.
    BYTE probe[4] = {};
    hr = LockRows(bitmap.Get(), 0, 1, 1, probe);
    if (FAILED(hr))
        return hr;

    m_stream = std::move(stream);
    m_bitmap = std::move(bitmap);
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_orientationTag = ReadOrientationTag(m_bitmap.Get());
    return S_OK;
}

void CImage::Destroy() {
    m_bitmap.Reset();
    m_stream.Reset();
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_width = 0;
    m_height = 0;
    m_orientationTag = 0;
}

HRESULT CImage::LockAllPixels() const {
    const unsigned long long bytes = 4ull * static_cast<unsigned>(m_width) * static_cast<unsigned>(m_height);
    if (bytes > SIZE_MAX / 2)
        return E_OUTOFMEMORY;
    try {
        m_pixels.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = LockRows(m_bitmap.Get(), 0, m_width, m_height, m_pixels.data());
    if (FAILED(hr)) {
        m_pixels.clear();
        m_pixels.shrink_to_fit();
        return hr;
    }
    // Every pixel is ours now: the file is free for others.
    m_bitmap.Reset();
    m_stream.Reset();
    return S_OK;
}

HRESULT CImage::CopyRowBgr(int y, BYTE* bgr) const {
    if (IsNull() || !bgr)
        return E_POINTER;
    if (y < 0 || y >= m_height)
        return E_INVALIDARG;
    if (m_pixels.empty()) {
        const HRESULT hr = LockAllPixels();
        if (FAILED(hr))
            return hr;
    }
    const BYTE* in = m_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) * 4;
    for (int x = 0; x < m_width; ++x, in += 4, bgr += 3) {
        bgr[0] = in[0];
        bgr[1] = in[1];
        bgr[2] = in[2];
    }
    return S_OK;
}
