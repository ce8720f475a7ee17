#pragma once
// One opened picture, read as rows, and what opens one: the interface every
// reader and every decoder implements. Which formats there are and how one is
// told from another is the factory's (picture_decoder.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion_error.h"
#include "memory_budget.h"
#include "orientation.h"
#include "picture.h"

namespace zelvane {

class InputStream;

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

struct StoredProfile {
    std::vector<std::uint8_t> bytes;
    std::string problem;  // why a profile the file has is not in bytes
    bool greyPicture = false;  // the samples are grey, which a grey profile describes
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

    // The embedded ICC profile's bytes as stored (JPEG APP2 chunks joined,
    // PNG iCCP inflated, the TIFF tag, WebP ICCP): none when the file has
    // none, and none with a problem when what it has cannot be read whole.
    virtual StoredProfile ColourProfile() const { return {}; }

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
    // The file at `path`, already open as `input` (at its start): a decoder
    // that can read a stream reads this one, so the file is opened once.
    // This default closes it and opens the path again. Throws as Open.
    virtual std::unique_ptr<PictureReader> OpenStream(std::unique_ptr<InputStream> input,
                                                      const std::filesystem::path& path, const DecodeLimits& limits);
};

}  // namespace zelvane
