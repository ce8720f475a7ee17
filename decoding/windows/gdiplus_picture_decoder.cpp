/*
 * Opens a picture file through CImage and hands it out as rows of Rgb pixels. Open loads the file,
 * checks its dimensions, reserves memory for the pixels and moves both the image and the grant
 * into a reader, so the reservation lasts as long as the reader. That reader is also its own row
 * source: the first ReadRow has CImage convert the whole picture, and later ones copy from the
 * result. Failures surface as ConversionError.
 */
#include "gdiplus_picture_decoder.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Image.h"
#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

namespace {

// GDI+ holds the whole picture, four bytes a pixel at most: refused before
// the first row makes it decode the pixels.
constexpr std::int64_t kMostImageBytes = 256LL * 1024 * 1024;

// The product cannot overflow: CImage::Load admits widths up to INT_MAX / 4 and heights up to
// INT_MAX, which keeps it below 2^62. 8192x8192 needs exactly 256 MB and passes; one more row is
// refused.
void CheckImageBytes(std::int64_t width, std::int64_t height) {
    if (width * height * 4 > kMostImageBytes)
        throw ConversionError("picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                              " needs more than " + std::to_string(kMostImageBytes / (1024 * 1024)) +
                              " MB in this format)");
}

class GdiplusPictureReader final : public PictureReader, public RowSource {
public:
    // m_bgr is sized through m_image because the parameter image is already moved from; this
    // relies on m_image being declared before m_bgr.
    GdiplusPictureReader(std::unique_ptr<CImage> image, MemoryBudget::Grant picture)
        : m_picture(std::move(picture)), m_image(std::move(image)),
          m_bgr(static_cast<std::size_t>(m_image->GetWidth()) * 3) {}

    std::int32_t SourceWidth() const override { return m_image->GetWidth(); }
    std::int32_t SourceHeight() const override { return m_image->GetHeight(); }
    Orientation StoredOrientation() const override {
        return OrientationFromTag(static_cast<std::uint32_t>(m_image->GetOrientationTag()));
    }
    // Ignores the requested size and returns the reader itself, so the reference is valid only
    // while the reader lives.
    RowSource& Decode(std::int32_t, std::int32_t) override { return *this; }

    std::int32_t Width() const override { return m_image->GetWidth(); }
    std::int32_t Height() const override { return m_image->GetHeight(); }
    // pixels must have room for Width() entries. Rows may be read in any order or again; a y out
    // of range ends in the same ConversionError.
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        // GDI+ decodes lazily: damaged data may only show here.
        if (FAILED(m_image->CopyRowBgr(y, m_bgr.data())))
            throw ConversionError("cannot decode (GDI+ could not read the picture's pixels)");
        const BYTE* in = m_bgr.data();
        for (std::int32_t x = 0; x < Width(); ++x, in += 3)
            pixels[x] = {in[2], in[1], in[0]};
    }

private:
    MemoryBudget::Grant m_picture;  // declared first: given back after the image is freed
    std::unique_ptr<CImage> m_image;
    std::vector<BYTE> m_bgr;
};

ConversionError LoadFailure(HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        return ConversionError(OpenFailureText(ENOENT));
    if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) || hr == E_ACCESSDENIED)
        return ConversionError(OpenFailureText(EACCES));
    if (hr == E_OUTOFMEMORY)
        return ConversionError("cannot decode (out of memory)");
    // Load returns a plain E_FAIL when GDI+ rejects the data, whether unknown or damaged, so the
    // text names both.
    return ConversionError("cannot decode (not a picture this program reads, or damaged)");
}

}  // namespace

std::unique_ptr<PictureReader> GdiplusPictureDecoder::Open(const std::filesystem::path& path,
                                                           const DecodeLimits& limits) {
    auto image = std::make_unique<CImage>();
    const HRESULT hr = image->Load(path.c_str());
    if (FAILED(hr))
        throw LoadFailure(hr);
    CheckPictureSize(image->GetWidth(), image->GetHeight(), limits.maxPixels);
    CheckImageBytes(image->GetWidth(), image->GetHeight());
    // GDI+ decodes the whole picture on the first row, and CImage copies it:
    // twice four bytes a pixel.
    const std::uint64_t pixels = static_cast<std::uint64_t>(image->GetWidth()) * static_cast<std::uint64_t>(image->GetHeight());
    // A 4000x3000 picture takes 96,000,000 bytes from the budget.
    MemoryBudget::Grant picture = limits.Budget().Take(
        pixels * 8, "a " + std::to_string(image->GetWidth()) + "x" + std::to_string(image->GetHeight()) + " picture");
    return std::make_unique<GdiplusPictureReader>(std::move(image), std::move(picture));
}

std::unique_ptr<PictureReader> GdiplusPictureDecoder::OpenMemory(const std::uint8_t*, std::size_t,
                                                                 const DecodeLimits&) {
    throw ConversionError("cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)");
}

std::unique_ptr<PictureDecoder> CreatePlatformPictureDecoder() {
    return std::make_unique<StandardPictureDecoder>(std::make_unique<GdiplusPictureDecoder>());
}

}  // namespace zelvane
