#pragma once
// Picture files in, rows out: what every program asks of its decoder.
//
// StandardPictureDecoder tells the format by the file's first bytes, never
// by its name, and decodes JPEG (libjpeg-turbo), PNG (libpng), GIF
// (giflib), BMP (our own reader) and TIFF (libtiff) the same way on every
// platform, so one file gives the same rows in every program. Anything else
// goes to the platform's decoder (GdkPixbuf on Linux, GDI+ on Windows).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "memory_budget.h"
#include "orientation.h"
#include "picture.h"

namespace zelvane {

// An input that cannot be converted. what() is the cause as a program shows
// it after the file's name: "no such file", "permission denied",
// "cannot decode (...)", "picture too large (...)".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 178,956,970 pixels: the most whose 12-byte-per-pixel working size still
// fits in 31 bits; larger pictures are refused unless the caller allows more.
constexpr std::int64_t kDefaultMaxPixels = 178956970;

struct DecodeLimits {
    std::int64_t maxPixels = kDefaultMaxPixels;
    // Where the readers take their large buffers from; null: the process's
    // DefaultMemoryBudget(). Must outlive the readers opened with it.
    MemoryBudget* budget = nullptr;

    MemoryBudget& Budget() const { return budget ? *budget : DefaultMemoryBudget(); }
};

// One opened picture. Opening reads no more than the header, so the size can
// be checked before any pixel memory is taken.
class PictureReader {
public:
    virtual ~PictureReader() = default;

    // The picture's size as stored, before any orientation is applied.
    virtual std::int32_t SourceWidth() const = 0;
    virtual std::int32_t SourceHeight() const = 0;

    // How the stored pixels are turned to stand upright, as the file's own
    // metadata says (Exif, eXIf, the TIFF tag, the platform decoder's
    // property); Normal when it says nothing or something damaged.
    virtual Orientation StoredOrientation() const { return Orientation::Normal; }

    // Starts decoding and returns the rows, top to bottom. The rows may come
    // smaller than SourceWidth() x SourceHeight() (a reduced-scale JPEG
    // decode), but never smaller than targetWidth x targetHeight, the size
    // the caller resizes to. Called once. Throws ConversionError; the
    // returned source's ReadRow throws ConversionError for data that turns
    // out corrupt or cut short.
    virtual RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) = 0;

    // Decodes and resizes to width x height (0 keeps the source's side) in
    // one go, as stored: the default reads Decode's rows in order into the
    // resampler. A reader whose rows come in another order (interlaced
    // passes, bottom-up compressed rows) adds them to a ResampleAccumulator
    // as they come, so it never holds the picture. Called instead of Decode,
    // once. Throws as Decode and its rows do.
    virtual Picture DecodeResized(std::int32_t width, std::int32_t height);
};

// Throws "picture too large (W x H is more than N pixels)" beyond maxPixels.
void CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels);

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // A picture too large for limits is refused, with CheckPictureSize's
    // error, before its pixels take memory. Throws ConversionError naming
    // the cause.
    virtual std::unique_ptr<PictureReader> Open(const std::filesystem::path& path, const DecodeLimits& limits) = 0;
    // The bytes must outlive the reader. Throws ConversionError.
    virtual std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                                      const DecodeLimits& limits) = 0;
};

class StandardPictureDecoder final : public PictureDecoder {
public:
    // fallback decodes the formats our own libraries do not; without one,
    // such a file is "cannot decode".
    explicit StandardPictureDecoder(std::unique_ptr<PictureDecoder> fallback = nullptr);

    std::unique_ptr<PictureReader> Open(const std::filesystem::path& path, const DecodeLimits& limits) override;
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              const DecodeLimits& limits) override;

private:
    std::unique_ptr<PictureDecoder> m_fallback;
};

// The decoder of this platform's programs: StandardPictureDecoder with the
// platform's own decoder as its fallback.
std::unique_ptr<PictureDecoder> CreatePlatformPictureDecoder();

}  // namespace zelvane
