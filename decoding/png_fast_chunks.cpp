#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_chunks.h"

#if defined(ZELVANE_PNG_INFLATE_ISAL)
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>

#include "conversion_error.h"

namespace zelvane::fast_png {

namespace {

// The longest each chunk the fast path holds may be: a length beyond it is
// refused before a byte of the data is read or a buffer sized from it.
constexpr std::uint32_t kIhdrBytes = 13;
constexpr std::uint32_t kMostPaletteBytes = 3 * 256;
// Within the limits the libpng reader sets: a side of at most the pixel
// limit (PNG's own 2^31 - 1 at most). libpng holds an eXIf of at most its
// chunk limit and skips a longer one.
constexpr std::int64_t kLibpngMaxSide = 0x7fffffff;
constexpr std::uint32_t kMostExifBytes = 8 * 1024 * 1024;

}  // namespace

std::uint32_t LoadBigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes) {
#if defined(ZELVANE_PNG_INFLATE_ISAL)
    return crc32_gzip_refl(crc, data, bytes);
#else
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(bytes)));
#endif
}

// The libpng reader's refusal, in its words.
[[noreturn]] void RefuseAsLibpng(const std::string& message) {
    throw ConversionError("cannot decode (" + message + ")");
}

[[noreturn]] void RefuseImageData(const std::string& message) { throw ImageDataRefusal{message}; }

std::string ChunkName(std::uint32_t type) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i)
        name[static_cast<std::size_t>(i)] = static_cast<char>(type >> (24 - 8 * i));
    return name;
}

// As the libpng reader reads after the image data: the input ending or
// failing is its refusal.
void ReadOrRefuse(InputStream& input, void* buffer, std::size_t bytes) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::string failure;
    try {
        while (bytes > 0) {
            const std::size_t got = input.Read(at, bytes);
            if (got == 0)
                break;
            at += got;
            bytes -= got;
        }
    } catch (const ConversionError& e) {
        failure = e.what();
    }
    if (!failure.empty())
        RefuseImageData(failure);
    if (bytes > 0)
        RefuseImageData("file ends early");
}

// False when the input ends or fails first: either way the file is libpng's.
bool ReadFully(InputStream& input, void* buffer, std::size_t bytes) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    try {
        while (bytes > 0) {
            const std::size_t got = input.Read(at, bytes);
            if (got == 0)
                return false;
            at += got;
            bytes -= got;
        }
    } catch (const ConversionError&) {
        return false;
    }
    return true;
}

bool IsChunkName(std::uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const auto letter = static_cast<std::uint8_t>(type >> shift);
        if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
            return false;
    }
    return true;
}

bool IsCritical(std::uint32_t type) { return (type & 0x20000000u) == 0; }

namespace {

bool IsTakenKind(int colourType, int bitDepth) {
    switch (colourType) {
    case kGray:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case kPalette:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case kRgb:
    case kGrayAlpha:
    case kRgba:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

}  // namespace

std::optional<Chunk> ReadChunkHeader(InputStream& input) {
    std::uint8_t header[8];
    if (!ReadFully(input, header, sizeof header))
        return std::nullopt;
    Chunk chunk{LoadBigEndian(header), LoadBigEndian(header + 4), UpdateCrc(0, header + 4, 4)};
    if (chunk.length > kMaxChunkLength || !IsChunkName(chunk.type))
        return std::nullopt;
    return chunk;
}

namespace {

bool ReadStoredCrc(InputStream& input, std::uint32_t crc) {
    std::uint8_t stored[4];
    return ReadFully(input, stored, sizeof stored) && LoadBigEndian(stored) == crc;
}

// The chunk's data and its CRC checked; false when either fails or the
// chunk is longer than `mostBytes`.
bool ReadChunkData(InputStream& input, const Chunk& chunk, std::uint32_t mostBytes, std::vector<std::uint8_t>& data) {
    if (chunk.length > mostBytes)
        return false;
    data.resize(chunk.length);
    return ReadFully(input, data.data(), data.size()) &&
           ReadStoredCrc(input, UpdateCrc(chunk.crc, data.data(), data.size()));
}

}  // namespace

// Skips a chunk without holding it: the chunk's own CRC after its data,
// nullopt when the input ends first.
std::optional<std::uint32_t> SkipChunkData(InputStream& input, const Chunk& chunk) {
    std::uint8_t buffer[16 * 1024];
    std::uint32_t crc = chunk.crc;
    for (std::uint32_t left = chunk.length; left > 0;) {
        const std::uint32_t piece = std::min<std::uint32_t>(left, sizeof buffer);
        if (!ReadFully(input, buffer, piece))
            return std::nullopt;
        crc = UpdateCrc(crc, buffer, piece);
        left -= piece;
    }
    return crc;
}

namespace {

// An ancillary chunk as libpng takes it before the image data: its data
// dropped even when its CRC is wrong, which libpng only warns of.
bool SkipAncillaryChunk(InputStream& input, const Chunk& chunk) {
    std::uint8_t stored[4];
    return SkipChunkData(input, chunk) && ReadFully(input, stored, sizeof stored);
}

// The first eXIf's orientation, as the libpng reader reads the first one
// libpng holds: its CRC is not looked at, a chunk beyond libpng's limit is
// skipped unheld.
bool ReadExifChunk(InputStream& input, const Chunk& chunk, std::optional<Orientation>& orientation) {
    if (orientation || chunk.length > kMostExifBytes)
        return SkipAncillaryChunk(input, chunk);
    std::vector<std::uint8_t> data(chunk.length);
    std::uint8_t stored[4];
    if (!ReadFully(input, data.data(), data.size()) || !ReadFully(input, stored, sizeof stored))
        return false;
    orientation = ExifOrientation(data.data(), data.size());
    return true;
}

std::optional<PngLayout> ReadLayout(InputStream& input, std::int64_t maxPixels) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t signature[8];
    if (!ReadFully(input, signature, sizeof signature) || std::memcmp(signature, kSignature, 8) != 0)
        return std::nullopt;
    const std::optional<Chunk> chunk = ReadChunkHeader(input);
    std::vector<std::uint8_t> data;
    if (!chunk || chunk->type != kIhdr || chunk->length != kIhdrBytes ||
        !ReadChunkData(input, *chunk, kIhdrBytes, data))
        return std::nullopt;
    const std::uint32_t width = LoadBigEndian(data.data());
    const std::uint32_t height = LoadBigEndian(data.data() + 4);
    const int compression = data[10], filter = data[11], interlace = data[12];
    const std::int64_t maxSide = std::min<std::int64_t>(kLibpngMaxSide, std::max<std::int64_t>(maxPixels, 1));
    if (width == 0 || height == 0 || width > maxSide || height > maxSide || compression != 0 ||
        filter != 0 || interlace > 1 || !IsTakenKind(data[9], data[8]))
        return std::nullopt;
    PngLayout layout;
    layout.width = static_cast<std::int32_t>(width);
    layout.height = static_cast<std::int32_t>(height);
    layout.bitDepth = data[8];
    layout.colourType = data[9];
    layout.interlaced = interlace == 1;
    return layout;
}

bool ReadPalette(const PngLayout& layout, const std::vector<std::uint8_t>& data, std::array<Rgb, 256>& palette) {
    const std::size_t entries = data.size() / 3;
    if (layout.colourType != kPalette || data.size() % 3 != 0 || entries == 0 ||
        entries > (std::size_t{1} << layout.bitDepth))
        return false;
    for (std::size_t i = 0; i < entries; ++i)
        palette[i] = Rgb{data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    return true;
}

// A zlib header as libpng's inflate takes it, with the full 32 KiB window.
bool IsFullWindowZlibHeader(std::uint8_t method, std::uint8_t flags) {
    return (method & 0x0F) == 8 && (method >> 4) == 7 && (flags & 0x20) == 0 &&
           (static_cast<unsigned>(method) << 8 | flags) % 31 == 0;
}

}  // namespace

// Reads to the first IDAT and the start of its data; nullopt when the file
// is not one the fast path takes.
std::optional<ImageDataStart> ReadToImageData(InputStream& input, std::int64_t maxPixels) {
    const std::optional<PngLayout> layout = ReadLayout(input, maxPixels);
    if (!layout)
        return std::nullopt;
    ImageDataStart start;
    start.layout = *layout;
    bool havePalette = false;
    std::vector<std::uint8_t> data;
    for (;;) {
        const std::optional<Chunk> chunk = ReadChunkHeader(input);
        if (!chunk)
            return std::nullopt;
        if (chunk->type == kIdat) {
            if (chunk->length < 2 || (layout->colourType == kPalette && !havePalette))
                return std::nullopt;
            const std::size_t first = std::min<std::size_t>(chunk->length, kInputWindow);
            start.window.resize(kInputWindow);
            if (!ReadFully(input, start.window.data(), first) ||
                !IsFullWindowZlibHeader(start.window[0], start.window[1]))
                return std::nullopt;
            start.window.resize(first);
            start.crc = UpdateCrc(chunk->crc, start.window.data(), first);
            start.chunkLeft = chunk->length - static_cast<std::uint32_t>(first);
            return start;
        }
        if (chunk->type == kPlte) {
            if (havePalette || !ReadChunkData(input, *chunk, kMostPaletteBytes, data) ||
                !ReadPalette(*layout, data, start.palette))
                return std::nullopt;
            havePalette = true;
            continue;
        }
        start.profileChunk = start.profileChunk || chunk->type == kIccp;
        if (IsCritical(chunk->type))
            return std::nullopt;
        const bool read = chunk->type == kExif ? ReadExifChunk(input, *chunk, start.orientation)
                                               : SkipAncillaryChunk(input, *chunk);
        if (!read)
            return std::nullopt;
    }
}

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
