#pragma once
// What zlvconvert asks of a platform's picture decoder. The Linux build
// decodes with libjpeg-turbo, libpng and GdkPixbuf (linux_picture_decoder);
// a Windows build plugs in GDI+ behind the same two classes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "picture.h"

namespace zelvane {

// An input that cannot be converted. what() is the cause as the batch shows
// it after the file's name: "no such file", "permission denied",
// "cannot decode (...)", "picture too large (...)".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One opened picture. Opening reads no more than the header, so the size can
// be checked before any pixel memory is taken.
class PictureReader {
public:
    virtual ~PictureReader() = default;

    // The picture's own size: what the preview size rule is given.
    virtual std::int32_t SourceWidth() const = 0;
    virtual std::int32_t SourceHeight() const = 0;

    // Starts decoding and returns the rows, top to bottom. The rows may come
    // smaller than SourceWidth() x SourceHeight() (a reduced-scale JPEG decode), but never
    // smaller than targetWidth x targetHeight, the size the caller resizes
    // to. Called once. Throws ConversionError; the returned source's ReadRow
    // throws ConversionError for data that turns out corrupt.
    virtual RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) = 0;
};

// Throws "picture too large (W x H is more than N pixels)" beyond maxPixels.
void CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels);

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // path is UTF-8. maxPixels: a decoder whose library would take memory
    // for a picture before telling its size refuses larger ones as early
    // as it can, with CheckPictureSize's error. Throws ConversionError
    // naming the cause.
    virtual std::unique_ptr<PictureReader> Open(const std::string& path, std::int64_t maxPixels) = 0;
    // The bytes must outlive the reader. Throws ConversionError.
    virtual std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                                      std::int64_t maxPixels) = 0;
};

}  // namespace zelvane
