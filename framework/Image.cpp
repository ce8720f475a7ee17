#include "Image.h"

#include <objidl.h>

#include <gdiplus.h>

#include <climits>
#include <new>

#include "GdiPlusSession.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

void GdiplusBitmapTraits::Close(Handle bitmap) { GdipDisposeImage(bitmap); }

void ComStreamTraits::Close(Handle stream) { stream->Release(); }

namespace {

// The largest file read into memory: far beyond any picture a 32-bit process
// could decode anyway.
constexpr DWORD kMaxFileBytes = 0x40000000;

struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle memory) { ::GlobalFree(memory); }
};

// The file's bytes in a stream of our own.
HRESULT ReadFileToStream(LPCWSTR path, OwnedStream& stream) {
    OwnedFileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return HRESULT_FROM_WIN32(::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size))
        return HRESULT_FROM_WIN32(::GetLastError());
    if (size.QuadPart == 0)
        return E_FAIL;
    if (size.QuadPart > kMaxFileBytes)
        return E_OUTOFMEMORY;
    const auto bytes = static_cast<DWORD>(size.QuadPart);

    OwnedHandle<GlobalMemoryTraits> memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        return E_OUTOFMEMORY;
    void* data = ::GlobalLock(memory.Get());
    if (!data)
        return E_OUTOFMEMORY;
    DWORD read = 0;
    const BOOL ok = ::ReadFile(file.Get(), data, bytes, &read, nullptr);
    const DWORD readError = ::GetLastError();
    ::GlobalUnlock(memory.Get());
    if (!ok)
        return HRESULT_FROM_WIN32(readError);
    if (read != bytes)
        return E_FAIL;

    IStream* created = nullptr;
    const HRESULT hr = ::CreateStreamOnHGlobal(memory.Get(), TRUE, &created);
    if (FAILED(hr))
        return hr;
    memory.Detach();  // the stream frees it now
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

}  // namespace

HRESULT CImage::Load(LPCWSTR path) {
    Destroy();
    if (!path || !*path)
        return E_INVALIDARG;
    if (!CGdiPlusSession::Shared().IsStarted())
        return E_FAIL;

    OwnedStream stream;
    HRESULT hr = ReadFileToStream(path, stream);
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

    try {
        m_row.resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_stream = std::move(stream);
    m_bitmap = std::move(bitmap);
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    return S_OK;
}

void CImage::Destroy() {
    m_bitmap.Reset();
    m_stream.Reset();
    m_row.clear();
    m_row.shrink_to_fit();
    m_width = 0;
    m_height = 0;
}

HRESULT CImage::CopyRowBgr(int y, BYTE* bgr) const {
    if (!m_bitmap || !bgr)
        return E_POINTER;
    if (y < 0 || y >= m_height)
        return E_INVALIDARG;
    const HRESULT hr = LockRows(m_bitmap.Get(), y, m_width, 1, m_row.data());
    if (FAILED(hr))
        return hr;
    const BYTE* in = m_row.data();
    for (int x = 0; x < m_width; ++x, in += 4, bgr += 3) {
        bgr[0] = in[0];
        bgr[1] = in[1];
        bgr[2] = in[2];
    }
    return S_OK;
}
