/*
 * Decodes a picture file on Windows by loading it through CImage and serving its rows one at a
 * time. Open turns the path into a loaded image or a ConversionError, and the reader it returns
 * owns that image. Decode then wraps the image in a row source that reports failed reads as
 * ConversionError too.
 */
#include "gdiplus_picture_decoder_windows.h"

#include <windows.h>

#include <stdexcept>

#include "Image.h"
#include "PictureBitmaps.h"
#include "file_system_windows.h"

namespace zelvane {

namespace {

// ImageRowSource's failures in the batch's words.
class DecodingRowSource final : public RowSource {
public:
    explicit DecodingRowSource(const CImage& image) : m_rows(image) {}
    std::int32_t Width() const override { return m_rows.Width(); }
    std::int32_t Height() const override { return m_rows.Height(); }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        try {
            m_rows.ReadRow(y, pixels);
        } catch (const std::runtime_error&) {
            // GDI+ decodes lazily: damaged data may only show here.
            throw ConversionError("cannot decode (GDI+ could not read the picture's rows)");
        }
    }

private:
    ImageRowSource m_rows;
};

class GdiplusPictureReader final : public PictureReader {
public:
    explicit GdiplusPictureReader(std::unique_ptr<CImage> image) : m_image(std::move(image)) {}
    std::int32_t SourceWidth() const override { return m_image->GetWidth(); }
    std::int32_t SourceHeight() const override { return m_image->GetHeight(); }
    // The reader keeps ownership of the row source. A second call replaces it, so a reference from
    // an earlier call must not be used any more.
    RowSource& Decode(std::int32_t, std::int32_t) override {
        // The full-size rows, as the dialog gives them to the resampler.
        m_rows = std::make_unique<DecodingRowSource>(*m_image);
        return *m_rows;
    }

private:
    std::unique_ptr<CImage> m_image;
    // Built from *m_image and so declared after it: members are destroyed in reverse order, the
    // rows first.
    std::unique_ptr<DecodingRowSource> m_rows;
};

// CImage::Load's failure as the batch reports it: file errors by name, the
// rest as a picture GDI+ does not read.
ConversionError LoadFailure(HRESULT hr) {
    // An HRESULT that wraps a Windows error keeps its code in the low 16 bits: 0x80070002 has
    // facility 7 (FACILITY_WIN32) and code 2, file not found.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return ConversionError(OpenFailureText(HRESULT_CODE(hr)));
    if (hr == E_OUTOFMEMORY)
        return ConversionError("cannot decode (out of memory)");
    return ConversionError("cannot decode (not a picture GDI+ reads, or damaged)");
}

}  // namespace

std::unique_ptr<PictureReader> GdiplusPictureDecoder::Open(const std::string& path, std::int64_t) {
    const std::wstring wide = WindowsPath(path);
    // Asked before loading, so that a missing path or a folder is reported by its own Windows
    // error and not as an unreadable picture.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw ConversionError(OpenFailureText(::GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw ConversionError(OpenFailureText(ERROR_DIRECTORY));
    auto image = std::make_unique<CImage>();
    const HRESULT hr = image->Load(wide.c_str());
    if (FAILED(hr))
        throw LoadFailure(hr);
    return std::make_unique<GdiplusPictureReader>(std::move(image));
}

std::unique_ptr<PictureReader> GdiplusPictureDecoder::OpenMemory(const std::uint8_t*, std::size_t, std::int64_t) {
    throw ConversionError("cannot decode (the Windows decoder reads files, not memory)");
}

}  // namespace zelvane
