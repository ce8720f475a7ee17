#pragma once
// The fast PNG path's reading of a file's chunks: the IHDR's layout, the
// chunks up to the first IDAT as libpng takes them (ReadToImageData), and
// the reads and checks the image data's reading shares with them. What the
// path takes is told in png_fast_reader.cpp.
#ifdef ZELVANE_PNG_FAST_PATH

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exif_orientation.h"
#include "input_stream.h"
#include "resample.h"

namespace zelvane::fast_png {

// Thrown and caught only inside the fast path: the file is for libpng to judge.
struct FastPathFailure {};

// Damage in the image data that libpng refuses in these words. libpng
// checks each row's filter type as the row comes out, so rows given out
// before the damage are checked first (see RowBatches::InflateBatch).
struct ImageDataRefusal {
    std::string message;
    std::size_t bytesOut = 0;  // of the deflate output asked for by the call that met it
    // A wrong Adler-32, met with the last byte out rather than the next one.
    bool wrongChecksum = false;
    // The checksum read by libpng together with the end of the data (see
    // ImageData::ChecksumReadWithData).
    bool checksumReadWithData = false;
};

constexpr std::uint32_t kMaxChunkLength = 0x7fffffff;
// The first IDAT bytes read with the chunks, then each read of image data.
constexpr std::size_t kInputWindow = 64 * 1024;

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3]));
}

constexpr std::uint32_t kIhdr = ChunkType("IHDR");
constexpr std::uint32_t kPlte = ChunkType("PLTE");
constexpr std::uint32_t kIdat = ChunkType("IDAT");
constexpr std::uint32_t kIend = ChunkType("IEND");
constexpr std::uint32_t kExif = ChunkType("eXIf");
constexpr std::uint32_t kIccp = ChunkType("iCCP");

enum ColourType { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgba = 6 };

struct PngLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;

    int Channels() const {
        switch (colourType) {
        case kRgb:
            return 3;
        case kGrayAlpha:
            return 2;
        case kRgba:
            return 4;
        default:
            return 1;
        }
    }
    std::size_t RowBytes(std::int32_t pixels) const {
        return (static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitDepth * Channels()) + 7) / 8;
    }
    // The distance to the same byte of the pixel before, as the filters see it.
    std::size_t FilterStep() const { return static_cast<std::size_t>(std::max(1, bitDepth * Channels() / 8)); }
};

// Where the file stands once its chunks up to the first IDAT are read.
struct ImageDataStart {
    PngLayout layout;
    std::array<Rgb, 256> palette{};  // black beyond PLTE's entries
    std::uint32_t chunkLeft = 0;     // IDAT bytes not yet in `window`
    std::uint32_t crc = 0;           // of the IDAT read so far
    std::vector<std::uint8_t> window;
    std::optional<Orientation> orientation;  // of the first eXIf
    bool profileChunk = false;               // an iCCP, for libpng to judge
};

struct Chunk {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::uint32_t crc = 0;  // of the type, to be continued with the data
};

std::uint32_t LoadBigEndian(const std::uint8_t* bytes);
std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes);
[[noreturn]] void RefuseAsLibpng(const std::string& message);
[[noreturn]] void RefuseImageData(const std::string& message);
std::string ChunkName(std::uint32_t type);
void ReadOrRefuse(InputStream& input, void* buffer, std::size_t bytes);
bool ReadFully(InputStream& input, void* buffer, std::size_t bytes);
bool IsChunkName(std::uint32_t type);
bool IsCritical(std::uint32_t type);
std::optional<Chunk> ReadChunkHeader(InputStream& input);
std::optional<std::uint32_t> SkipChunkData(InputStream& input, const Chunk& chunk);
std::optional<ImageDataStart> ReadToImageData(InputStream& input, std::int64_t maxPixels);

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
