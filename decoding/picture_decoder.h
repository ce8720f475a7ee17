#pragma once
// Picture files in, rows out: what every program asks of its decoder.
//
// StandardPictureDecoder tells the format by the file's first bytes, never
// by its name, and decodes JPEG (libjpeg-turbo), PNG (libpng), GIF
// (giflib), TIFF (libtiff), and BMP, ICO, ANI, PNM and TGA (our own
// readers) the same way on every platform, so one file gives the same rows
// in every program. Anything else goes to the platform's decoder (GdkPixbuf
// on Linux, GDI+ on Windows).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "picture_reader.h"

namespace zelvane {

class StandardPictureDecoder final : public PictureDecoder {
public:
    // fallback decodes the formats our own libraries do not; without one,
    // such a file is "cannot decode".
    explicit StandardPictureDecoder(std::unique_ptr<PictureDecoder> fallback = nullptr);

    std::unique_ptr<PictureReader> Open(const std::filesystem::path& path, const DecodeLimits& limits) override;
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              const DecodeLimits& limits) override;
    // Tells the format from the stream's first bytes, once, and decodes the
    // stream; only the platform's fallback opens `path` again.
    std::unique_ptr<PictureReader> OpenStream(std::unique_ptr<InputStream> input, const std::filesystem::path& path,
                                              const DecodeLimits& limits) override;

private:
    std::unique_ptr<PictureDecoder> m_fallback;
};

// The format the first bytes tell ("JPEG", "PNG", "GIF", "BMP", "TIFF",
// "ICO", "ANI", "PNM", "TGA"; a TGA by its whole 18-byte header); nullptr
// for none.
const char* PictureFormatName(const std::uint8_t* magic, std::size_t got);

// The decoder of this platform's programs: StandardPictureDecoder with the
// platform's own decoder as its fallback.
std::unique_ptr<PictureDecoder> CreatePlatformPictureDecoder();

}  // namespace zelvane
