// The fast PNG path. It is strict where libpng is lenient, never the other
// way round: whatever it is unsure of goes to libpng, so the two always
// agree on the rows and on the refusal.
//
// Taken at open: the signature, an IHDR of a kind listed in
// png_fast_reader.h within the libpng reader's size limits (the pixel limit a side),
// and up to the first IDAT only PLTE (palette pictures, once, 1 to 2^depth
// entries) and ancillary chunks. Those are skipped as libpng skips them, a
// bad CRC included (libpng only warns), APNG's acTL and fcTL among them (the
// default image is the IDAT); the first eXIf gives the orientation, as the
// libpng reader reads it. A file with an iCCP has its colour chunks judged
// by libpng's own header reading (ReadPngColourProfile), which stops at the
// image data: the profile taken or refused, and the warning, are libpng's
// whatever the chunks' order, damage or number, and the rows stay the fast
// path's. Any other critical chunk, a PLTE in any other
// picture or anything cut short leaves the file to libpng. So does a zlib
// header with a window smaller than 32 KiB: zlib refuses distances beyond
// such a window, and ISA-L's inflate does not look at it.
//
// Refused here in libpng's words, so that the file is decoded once: a bad
// CRC in an IDAT or a chunk after it, a wrong Adler-32, a file cut after
// its image data. Handed to libpng at row time: an inflate error, image
// data cut short or followed by a chunk other than IDAT, a filter type
// beyond Paeth, and, after the last row, any deflate output left over or
// bytes left in the last IDAT.
//
// The inflate is ISA-L's where its x86-64 assembly is (Linux), zlib's
// elsewhere (32-bit Windows, where ISA-L's portable C is slower than zlib,
// and WebAssembly).
#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_reader.h"

#if defined(ZELVANE_PNG_INFLATE_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adam7.h"
#include "exif_orientation.h"
#include "memory_budget.h"
#include "format_readers.h"
#include "resample.h"

namespace zelvane {

namespace {

// Thrown and caught only in this file: the image data is for libpng to judge.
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
// The longest each chunk the fast path holds may be: a length beyond it is
// refused before a byte of the data is read or a buffer sized from it.
constexpr std::uint32_t kIhdrBytes = 13;
constexpr std::uint32_t kMostPaletteBytes = 3 * 256;
// Within the limits the libpng reader sets: a side of at most the pixel
// limit (PNG's own 2^31 - 1 at most). libpng holds an eXIf of at most its
// chunk limit and skips a longer one.
constexpr std::int64_t kLibpngMaxSide = 0x7fffffff;
constexpr std::uint32_t kMostExifBytes = 8 * 1024 * 1024;
constexpr std::size_t kInputWindow = 64 * 1024;
// libpng reads an IDAT's data this much at a time (PNG_IDAT_READ_SIZE).
constexpr std::uint32_t kLibpngReadPiece = 8192;
// Large enough that ISA-L inflates straight into it, not through its own buffer.
constexpr std::size_t kOutputWindow = 256 * 1024;
// Narrow rows unfiltered before they go to the resampler together.
constexpr std::size_t kRowBatchBytes = 256 * 1024;
// Bytes past the last row of a batch, and past the row above, that the
// unfilter may read (and never uses): whole pixels are loaded at a time.
constexpr std::size_t kPixelSlack = 16;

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

std::optional<Chunk> ReadChunkHeader(InputStream& input) {
    std::uint8_t header[8];
    if (!ReadFully(input, header, sizeof header))
        return std::nullopt;
    Chunk chunk{LoadBigEndian(header), LoadBigEndian(header + 4), UpdateCrc(0, header + 4, 4)};
    if (chunk.length > kMaxChunkLength || !IsChunkName(chunk.type))
        return std::nullopt;
    return chunk;
}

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

// The filters, undone in place. `previous` is the row above, unfiltered
// (zeros above the first row). Sub, Average and Paeth depend on the pixel
// before, so their loops run over pixels with the step known at compile time.
void UnfilterUp(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

template <std::size_t Step>
void UnfilterSub(std::uint8_t* row, std::size_t bytes) {
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - Step]);
}

template <std::size_t Step>
void UnfilterAverage(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    const std::size_t head = std::min(Step, bytes);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Step] + previous[i]) >> 1));
}

inline std::uint8_t PaethPredictor(int left, int above, int aboveLeft) {
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

template <std::size_t Step>
void UnfilterPaeth(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    const std::size_t head = std::min(Step, bytes);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(row[i - Step], previous[i], previous[i - Step]));
}

#if defined(__SSE2__)
// Sub, Average and Paeth a pixel at a time, its Step bytes side by side in
// 16-bit lanes: the chain from each pixel to the next is one pixel long,
// not one byte. Rows of 8 bits or more a sample, so `bytes` is a multiple
// of Step. The same bytes as the loops above.
//
// A pixel is loaded as 4 or 8 bytes, up to kPixelSlack past the row (the
// buffers hold that much more), and each pixel's raw bytes are loaded
// before the pixel ahead of it is stored: a load overlapping a store still
// in flight would wait for it.
template <std::size_t Step>
inline __m128i LoadPixel(const std::uint8_t* bytes) {
    __m128i pixel;
    if constexpr (Step <= 4) {
        std::int32_t word;
        std::memcpy(&word, bytes, 4);
        pixel = _mm_cvtsi32_si128(word);
    } else {
        pixel = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    }
    return _mm_unpacklo_epi8(pixel, _mm_setzero_si128());
}

template <std::size_t Step>
inline void StorePixel(std::uint8_t* bytes, __m128i pixel) {
    const __m128i packed = _mm_packus_epi16(pixel, pixel);
    if constexpr (Step == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), packed);
        return;
    }
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if constexpr (Step == 6) {
        const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
        std::memcpy(bytes, &low, 4);
        std::memcpy(bytes + 4, &high, 2);
    } else if constexpr (Step == 3) {
        std::memcpy(bytes, &low, 2);
        bytes[2] = static_cast<std::uint8_t>(low >> 16);
    } else {
        std::memcpy(bytes, &low, Step);
    }
}

// Each lane's low byte: the sum of two bytes, wrapped as the filters wrap it.
inline __m128i LowBytes(__m128i lanes) { return _mm_and_si128(lanes, _mm_set1_epi16(0xFF)); }

inline __m128i Abs16(__m128i lanes) { return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes)); }

inline __m128i Choose(__m128i mask, __m128i ifSet, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

template <std::size_t Step>
void UnfilterSubPixels(std::uint8_t* row, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        left = LowBytes(_mm_add_epi16(raw, left));
        StorePixel<Step>(row + i, left);
        raw = next;
    }
}

template <std::size_t Step>
void UnfilterAveragePixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, LoadPixel<Step>(previous + i)), 1);
        left = LowBytes(_mm_add_epi16(raw, mean));
        StorePixel<Step>(row + i, left);
        raw = next;
    }
}

// PaethPredictor's choice lane by lane, ties going to the left, then above.
template <std::size_t Step>
void UnfilterPaethPixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        const __m128i above = LoadPixel<Step>(previous + i);
        const __m128i aboveStep = _mm_sub_epi16(above, aboveLeft), leftStep = _mm_sub_epi16(left, aboveLeft);
        const __m128i toLeft = Abs16(aboveStep), toAbove = Abs16(leftStep);
        const __m128i toAboveLeft = Abs16(_mm_add_epi16(aboveStep, leftStep));
        const __m128i smallest = _mm_min_epi16(toAboveLeft, _mm_min_epi16(toLeft, toAbove));
        __m128i nearest = Choose(_mm_cmpeq_epi16(smallest, toAbove), above, aboveLeft);
        nearest = Choose(_mm_cmpeq_epi16(smallest, toLeft), left, nearest);
        left = LowBytes(_mm_add_epi16(raw, nearest));
        StorePixel<Step>(row + i, left);
        aboveLeft = above;
        raw = next;
    }
}
#endif

template <std::size_t Step>
void UnfilterWithStep(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes) {
#if defined(__SSE2__)
    constexpr bool kByPixel = Step > 1;
#endif
    switch (filter) {
    case 0:
        return;
    case 1:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterSubPixels<Step>(row, bytes);
#endif
        return UnfilterSub<Step>(row, bytes);
    case 2:
        return UnfilterUp(row, previous, bytes);
    case 3:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterAveragePixels<Step>(row, previous, bytes);
#endif
        return UnfilterAverage<Step>(row, previous, bytes);
    case 4:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterPaethPixels<Step>(row, previous, bytes);
#endif
        return UnfilterPaeth<Step>(row, previous, bytes);
    default:
        throw FastPathFailure{};
    }
}

// A pass's first row, whose row above is zeros: Up is then None, Paeth is
// Sub (the left pixel is nearest), and Average halves the left pixel alone.
void UnfilterFirstRow(int filter, std::uint8_t* row, std::size_t bytes, std::size_t step) {
    switch (filter) {
    case 1:
    case 4:
        for (std::size_t i = step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        return;
    case 3:
        for (std::size_t i = step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (row[i - step] >> 1));
        return;
    case 0:
    case 2:
        return;
    default:
        throw FastPathFailure{};
    }
}

void Unfilter(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes, std::size_t step) {
    switch (step) {
    case 1:
        return UnfilterWithStep<1>(filter, row, previous, bytes);
    case 2:
        return UnfilterWithStep<2>(filter, row, previous, bytes);
    case 3:
        return UnfilterWithStep<3>(filter, row, previous, bytes);
    case 4:
        return UnfilterWithStep<4>(filter, row, previous, bytes);
    case 6:
        return UnfilterWithStep<6>(filter, row, previous, bytes);
    default:
        return UnfilterWithStep<8>(filter, row, previous, bytes);
    }
}

// Gray of 1, 2 or 4 bits scaled to 8 as libpng expands it; palette indices
// of 1, 2 or 4 bits looked up as they are.
void UnpackLowBits(const std::uint8_t* data, std::int32_t width, int bits, const std::array<Rgb, 256>* palette,
                   Rgb* out) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const unsigned scale = 255 / mask;
    for (std::int32_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % perByte + 1);
        const unsigned value = (data[x / perByte] >> shift) & mask;
        if (palette) {
            out[x] = (*palette)[value];
        } else {
            const auto gray = static_cast<std::uint8_t>(value * scale);
            out[x] = Rgb{gray, gray, gray};
        }
    }
}

// Samples of SampleBytes bytes, a 16-bit one cut to its high byte as
// libpng's png_set_strip_16 cuts it; palette indices only of 8 bits.
template <std::size_t SampleBytes>
void ConvertSamples(int colourType, const std::array<Rgb, 256>& palette, const std::uint8_t* data,
                    std::size_t pixels, Rgb* out) {
    constexpr std::size_t s = SampleBytes;
    switch (colourType) {
    case kRgb:
        if constexpr (s == 1) {
            std::memcpy(out, data, pixels * 3);
            return;
        }
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[3 * s * x], data[3 * s * x + s], data[3 * s * x + 2 * s]};
        return;
    case kRgba:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[4 * s * x], data[4 * s * x + s], data[4 * s * x + 2 * s]};
        return;
    case kGray:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[s * x], data[s * x], data[s * x]};
        return;
    case kGrayAlpha:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[2 * s * x], data[2 * s * x], data[2 * s * x]};
        return;
    default:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = palette[data[x]];
        return;
    }
}

void ConvertRow(const PngLayout& layout, const std::array<Rgb, 256>& palette, const std::uint8_t* data,
                std::int32_t width, Rgb* out) {
    static_assert(sizeof(Rgb) == 3, "rows are converted straight into Rgb pixels");
    const auto pixels = static_cast<std::size_t>(width);
    if (layout.bitDepth < 8)
        return UnpackLowBits(data, width, layout.bitDepth, layout.colourType == kPalette ? &palette : nullptr, out);
    if (layout.bitDepth == 16)
        return ConvertSamples<2>(layout.colourType, palette, data, pixels, out);
    ConvertSamples<1>(layout.colourType, palette, data, pixels, out);
}

// One zlib stream inflated, ISA-L's or zlib's inflate behind the same
// calls. Run() moves on as far as the input and the output allow.
class Inflater {
public:
    enum class Step { MovedOn, Ended, WrongChecksum, Failed };

#if defined(ZELVANE_PNG_INFLATE_ISAL)
    Inflater() : m_state(std::make_unique<inflate_state>()) {
        isal_inflate_init(m_state.get());
        m_state->crc_flag = ISAL_ZLIB;
    }
    void SetInput(const std::uint8_t* bytes, std::uint32_t count) {
        m_state->next_in = const_cast<std::uint8_t*>(bytes);
        m_state->avail_in = count;
    }
    void SetOutput(std::uint8_t* bytes, std::uint32_t count) {
        m_state->next_out = bytes;
        m_state->avail_out = count;
    }
    std::uint32_t InputLeft() const { return m_state->avail_in; }
    std::uint32_t OutputLeft() const { return m_state->avail_out; }
    bool Ended() const { return m_state->block_state == ISAL_BLOCK_FINISH; }

    // No progress at all, the stream not ended, is Failed: data was still wanted.
    Step Run() {
        const std::uint32_t inBefore = m_state->avail_in, outBefore = m_state->avail_out;
        const auto stateBefore = m_state->block_state;
        const int status = isal_inflate(m_state.get());
        if (status == ISAL_INCORRECT_CHECKSUM)
            return Step::WrongChecksum;
        if (status != ISAL_DECOMP_OK)
            return Step::Failed;
        if (Ended())
            return Step::Ended;
        const bool stalled = m_state->avail_in == inBefore && m_state->avail_out == outBefore &&
                             m_state->block_state == stateBefore;
        return stalled ? Step::Failed : Step::MovedOn;
    }

private:
    std::unique_ptr<inflate_state> m_state;
#else
    // The window size as the zlib header gives it, as libpng inflates.
    Inflater() : m_stream(std::make_unique<z_stream>()) {
        if (inflateInit2(m_stream.get(), 0) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(m_stream.get()); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void SetInput(const std::uint8_t* bytes, std::uint32_t count) {
        m_stream->next_in = const_cast<Bytef*>(bytes);
        m_stream->avail_in = count;
    }
    void SetOutput(std::uint8_t* bytes, std::uint32_t count) {
        m_stream->next_out = bytes;
        m_stream->avail_out = count;
    }
    std::uint32_t InputLeft() const { return m_stream->avail_in; }
    std::uint32_t OutputLeft() const { return m_stream->avail_out; }
    bool Ended() const { return m_ended; }

    Step Run() {
        const int status = inflate(m_stream.get(), Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            m_ended = true;
            return Step::Ended;
        }
        if (status == Z_OK)
            return Step::MovedOn;
        if (status == Z_DATA_ERROR && m_stream->msg && std::strcmp(m_stream->msg, "incorrect data check") == 0)
            return Step::WrongChecksum;
        return Step::Failed;
    }

private:
    std::unique_ptr<z_stream> m_stream;
    bool m_ended = false;
#endif
};

// The image data as a stream: IDAT chunks in, deflate output out, every
// CRC and the Adler-32 checked. Used by one thread at a time.
class ImageData {
public:
    ImageData(std::unique_ptr<InputStream> input, ImageDataStart& start)
        : m_input(std::move(input)),
          m_chunkLeft(start.chunkLeft),
          m_chunkLength(start.chunkLeft + static_cast<std::uint32_t>(start.window.size())),
          m_crc(start.crc),
          m_window(std::move(start.window)) {
        const auto firstBytes = static_cast<std::uint32_t>(m_window.size());
        m_window.resize(kInputWindow);
        m_inflate.SetInput(m_window.data(), firstBytes);
    }

    // Exactly `bytes` bytes of deflate output. Throws FastPathFailure, or
    // ImageDataRefusal with the bytes it gave out.
    void Inflate(std::uint8_t* out, std::size_t bytes, bool whole = true) {
        m_inflate.SetOutput(out, static_cast<std::uint32_t>(bytes));
        try {
            do {
                if (m_inflate.Ended())
                    throw FastPathFailure{};
                InflateStep();
            } while (whole && m_inflate.OutputLeft() > 0);
        } catch (ImageDataRefusal& refusal) {
            refusal.bytesOut = bytes - m_inflate.OutputLeft();
            throw;
        }
    }

    // After the last row: the stream ends, its Adler-32 right, with no more
    // output and nothing left in the last IDAT, whose CRC is then checked,
    // and the chunks after it are read to IEND. Throws FastPathFailure or
    // ConversionError.
    void CheckEnd() {
        try {
            CheckStreamEnd();
        } catch (const ImageDataRefusal& refusal) {
            // A checksum met past the rows' data is libpng's warning.
            if (refusal.wrongChecksum && (refusal.bytesOut != 0 || !refusal.checksumReadWithData))
                throw FastPathFailure{};
            RefuseAsLibpng(refusal.message);
        }
    }

    // The input, rewound, for libpng.
    std::unique_ptr<InputStream> TakeInput() {
        m_input->Rewind();
        return std::move(m_input);
    }

private:
    void CheckStreamEnd() {
        std::uint8_t spare[64];
        while (!m_inflate.Ended()) {
            Inflate(spare, sizeof spare, false);
            if (m_inflate.OutputLeft() != sizeof spare)
                throw FastPathFailure{};
        }
        if (m_inflate.InputLeft() != 0 || m_chunkLeft != 0)
            throw FastPathFailure{};
        CheckStoredCrc(m_crc, kIdat);
        CheckChunksToEnd();
    }

    // One step of the inflate that has to move on. A wrong Adler-32 is
    // libpng's refusal: zlib meets it with the last byte of the data, as the
    // checksum follows it in the same IDAT.
    void InflateStep() {
        if (m_inflate.InputLeft() == 0)
            RefillInput();
        switch (m_inflate.Run()) {
        case Inflater::Step::MovedOn:
        case Inflater::Step::Ended:
            return;
        case Inflater::Step::WrongChecksum:
            throw ImageDataRefusal{"IDAT: incorrect data check", 0, true, ChecksumReadWithData()};
        case Inflater::Step::Failed:
            throw FastPathFailure{};
        }
    }

    // libpng meets a wrong Adler-32 as an error only while inflating a row:
    // when the data ends with the last row, only if zlib finds the checksum
    // in the same read of the IDAT as the end of the data, and so inflates
    // on to it. Otherwise it meets it after the rows, and only warns. The
    // end of the data is taken to be within the 3 bytes before the checksum
    // (an end-of-block code and its padding), as deflaters write it.
    bool ChecksumReadWithData() const {
        const std::uint32_t end = m_chunkLength - m_chunkLeft - m_inflate.InputLeft();
        const std::uint32_t pieceStart = end == 0 ? 0 : (end - 1) / kLibpngReadPiece * kLibpngReadPiece;
        return end >= 7 && end - 7 >= pieceStart;
    }

    // A chunk's stored CRC against `crc`: a critical chunk's mismatch is
    // libpng's refusal. Returns false for an ancillary chunk's mismatch.
    bool CheckStoredCrc(std::uint32_t crc, std::uint32_t type) {
        std::uint8_t stored[4];
        ReadOrRefuse(*m_input, stored, sizeof stored);
        if (LoadBigEndian(stored) == crc)
            return true;
        if (IsCritical(type))
            RefuseImageData(ChunkName(type) + ": CRC error");
        return false;
    }

    // libpng reads on to IEND after the rows, looking at nothing but each
    // chunk's CRC: a critical chunk's must be right, an ancillary one's is
    // only warned of; IEND's data is too. An IHDR, a chunk of a name or
    // length libpng refuses, is libpng's to judge.
    void CheckChunksToEnd() {
        for (;;) {
            std::uint8_t header[8];
            ReadOrRefuse(*m_input, header, sizeof header);
            const Chunk chunk{LoadBigEndian(header), LoadBigEndian(header + 4), UpdateCrc(0, header + 4, 4)};
            if (chunk.length > kMaxChunkLength || !IsChunkName(chunk.type) || chunk.type == kIhdr)
                throw FastPathFailure{};
            const std::optional<std::uint32_t> crc = SkipChunkData(*m_input, chunk);
            if (!crc)
                RefuseImageData("file ends early");
            CheckStoredCrc(*crc, chunk.type);
            if (chunk.type == kIend)
                return;
        }
    }

    // The next window of IDAT data, through as many IDAT chunks as it takes.
    void RefillInput() {
        while (m_chunkLeft == 0) {
            CheckStoredCrc(m_crc, kIdat);
            const std::optional<Chunk> chunk = ReadChunkHeader(*m_input);
            if (!chunk || chunk->type != kIdat)
                throw FastPathFailure{};
            m_chunkLeft = m_chunkLength = chunk->length;
            m_crc = chunk->crc;
        }
        const std::size_t piece = std::min<std::size_t>(m_chunkLeft, m_window.size());
        if (!ReadFully(*m_input, m_window.data(), piece))
            throw FastPathFailure{};
        m_crc = UpdateCrc(m_crc, m_window.data(), piece);
        m_chunkLeft -= static_cast<std::uint32_t>(piece);
        m_inflate.SetInput(m_window.data(), static_cast<std::uint32_t>(piece));
    }

    std::unique_ptr<InputStream> m_input;
    std::uint32_t m_chunkLeft;
    std::uint32_t m_chunkLength;  // of the IDAT being read
    std::uint32_t m_crc;
    std::vector<std::uint8_t> m_window;
    Inflater m_inflate;
};

// One pass of filtered rows: each row its filter byte and rowBytes.
struct Segment {
    std::size_t stride;
    std::int32_t rows;
};

// The filtered rows of the passes in order, inflated a batch of whole rows
// of one pass at a time. For a large picture a second thread inflates the
// next batches while this one's rows are unfiltered and resampled, so the
// picture takes about as long as its inflate alone.
class RowBatches {
public:
    explicit RowBatches(ImageData& data) : m_data(data) {}
    ~RowBatches() { Stop(); }
    RowBatches(const RowBatches&) = delete;
    RowBatches& operator=(const RowBatches&) = delete;

    void Start(std::vector<Segment> segments, bool threaded) {
        Stop();
        m_segments = std::move(segments);
        m_segment = 0;
        m_segmentRowsLeft = m_segments.empty() ? 0 : m_segments[0].rows;
        std::size_t largest = kOutputWindow;
        for (const Segment& segment : m_segments)
            largest = std::max(largest, segment.stride);
        // A row wider than the window is inflated into its one buffer: four
        // of them would be four rows of a picture of one-pixel columns.
        threaded = threaded && largest == kOutputWindow;
        for (std::size_t i = 0; i < (threaded ? kBuffers : 1); ++i)
            if (m_buffers[i].bytes.size() < largest + kPixelSlack)
                m_buffers[i].bytes.resize(largest + kPixelSlack);
        m_produced = m_consumed = 0;
        m_done = m_stop = false;
        m_failure = nullptr;
        m_threaded = threaded;
        if (!m_threaded)
            return;
        try {
            m_thread = std::thread([this] { Produce(); });
        } catch (const std::system_error&) {
            // No thread to be had: the same batches, one after another.
            m_threaded = false;
        }
    }

    // The next batch of the current pass, its first row and its row count,
    // the caller's to unfilter in place until Release(). Throws what
    // inflating threw.
    std::pair<std::uint8_t*, std::size_t> Next() {
        if (!m_threaded) {
            Buffer& buffer = m_buffers[0];
            InflateBatch(buffer);
            return {buffer.bytes.data(), buffer.rows};
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_produced > m_consumed || m_done; });
        if (m_produced == m_consumed) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            throw FastPathFailure{};
        }
        Buffer& buffer = m_buffers[m_consumed % kBuffers];
        return {buffer.bytes.data(), buffer.rows};
    }

    void Release() {
        if (!m_threaded)
            return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_consumed;
        }
        m_changed.notify_all();
    }

    // After the last row: the stream's end checked. Throws FastPathFailure.
    void Finish() {
        if (!m_threaded)
            return m_data.CheckEnd();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done; });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    // Ends the second thread, if any; the stream is then free for another user.
    void Stop() {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    static constexpr std::size_t kBuffers = 4;
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t rows = 0;
    };

    // The next batch of the current pass into `buffer`.
    void InflateBatch(Buffer& buffer) {
        while (m_segmentRowsLeft == 0) {
            if (++m_segment >= m_segments.size())
                throw FastPathFailure{};
            m_segmentRowsLeft = m_segments[m_segment].rows;
        }
        const std::size_t stride = m_segments[m_segment].stride;
        const std::size_t capacity = std::max<std::size_t>(1, (buffer.bytes.size() - kPixelSlack) / stride);
        buffer.rows = std::min(capacity, static_cast<std::size_t>(m_segmentRowsLeft));
        m_segmentRowsLeft -= static_cast<std::int32_t>(buffer.rows);
        const std::size_t bytes = buffer.rows * stride;
        try {
            m_data.Inflate(buffer.bytes.data(), bytes);
        } catch (const ImageDataRefusal& refusal) {
            // The data ending with the last row: as ImageData::CheckEnd.
            if (refusal.wrongChecksum && refusal.bytesOut == bytes && !RowsLeft() && !refusal.checksumReadWithData)
                throw FastPathFailure{};
            RefuseAfterRowsBefore(refusal, buffer.bytes.data(), stride);
        }
    }

    // libpng meets the damage while inflating one row, after the rows
    // before it have been checked: a bad filter type in one of those is
    // libpng's refusal first, and libpng's to give.
    [[noreturn]] static void RefuseAfterRowsBefore(const ImageDataRefusal& refusal, const std::uint8_t* rows,
                                                   std::size_t stride) {
        const std::size_t damagedRow = refusal.wrongChecksum && refusal.bytesOut > 0 ? (refusal.bytesOut - 1) / stride
                                                                                      : refusal.bytesOut / stride;
        for (std::size_t row = 0; row < damagedRow; ++row)
            if (rows[row * stride] > 4)
                throw FastPathFailure{};
        RefuseAsLibpng(refusal.message);
    }

    bool RowsLeft() const {
        if (m_segmentRowsLeft > 0)
            return true;
        for (std::size_t s = m_segment + 1; s < m_segments.size(); ++s)
            if (m_segments[s].rows > 0)
                return true;
        return false;
    }

    // The second thread: every batch, then the end of the stream.
    void Produce() {
        try {
            while (RowsLeft()) {
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_produced - m_consumed < kBuffers || m_stop; });
                    if (m_stop)
                        return;
                }
                // The consumer holds only the buffers before m_produced.
                InflateBatch(m_buffers[m_produced % kBuffers]);
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_produced;
                }
                m_changed.notify_all();
            }
            m_data.CheckEnd();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    ImageData& m_data;
    std::vector<Segment> m_segments;
    std::size_t m_segment = 0;
    std::int32_t m_segmentRowsLeft = 0;
    std::array<Buffer, kBuffers> m_buffers;
    bool m_threaded = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_produced = 0, m_consumed = 0;  // batches, under m_mutex
    bool m_done = false, m_stop = false;
    std::exception_ptr m_failure;
};

// Below this much filtered data a second thread costs more than it saves.
constexpr std::size_t kThreadedBytes = 4 * 1024 * 1024;

bool FastPathDisabled() {
    const char* setting = std::getenv("ZELVANE_PNG_FAST_PATH");
    return setting && std::strcmp(setting, "0") == 0;
}

class FastPngReader final : public PictureReader, public RowSource {
public:
    FastPngReader(std::unique_ptr<InputStream> input, ImageDataStart start, StoredProfile profile,
                  const DecodeLimits& limits)
        : m_limits(limits),
          m_layout(start.layout),
          m_palette(start.palette),
          m_orientation(start.orientation.value_or(Orientation::Normal)),
          m_profile(std::move(profile)),
          m_data(std::move(input), start),
          m_batches(m_data) {}

    std::int32_t SourceWidth() const override { return m_layout.width; }
    std::int32_t SourceHeight() const override { return m_layout.height; }
    std::int32_t Width() const override { return m_layout.width; }
    std::int32_t Height() const override { return m_layout.height; }
    Orientation StoredOrientation() const override { return m_orientation; }
    StoredProfile ColourProfile() const override { return m_profile; }

    // Interlaced rows in order need the whole picture, as libpng holds it.
    RowSource& Decode(std::int32_t, std::int32_t) override {
        if (m_layout.interlaced)
            return HandToLibpng(0);
        ReserveRows(m_layout.RowBytes(m_layout.width), 0);
        m_batches.Start({{m_layout.RowBytes(m_layout.width) + 1, m_layout.height}}, false);
        StartPass(m_layout.width, m_layout.height);
        return *this;
    }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (m_libpngRows)
            return m_libpngRows->ReadRow(y, pixels);
        try {
            ConvertRow(m_layout, m_palette, NextRow(), m_layout.width, pixels);
            if (y == m_layout.height - 1)
                m_batches.Finish();
        } catch (const FastPathFailure&) {
            HandToLibpng(y).ReadRow(y, pixels);
        }
    }

    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (!m_layout.interlaced)
            return DecodeRows(width, height);
        try {
            return DecodeAdam7(width, height);
        } catch (const FastPathFailure&) {
            return HandedToLibpng().DecodeResized(width, height);
        }
    }

private:
    // Not on Windows: there each hand-over of a batch costs about 0.3 ms of
    // processor time in the thread library's waits (under Wine), 0.8 s for
    // a picture of one-pixel rows at the pixel limit, while a photo gains
    // under 5 % of its time.
    bool Threaded(const std::vector<Segment>& segments) const {
#if defined(_WIN32)
        static_cast<void>(segments);
        return false;
#endif
        std::size_t bytes = 0;
        for (const Segment& segment : segments)
            bytes += segment.stride * static_cast<std::size_t>(segment.rows);
        return bytes >= kThreadedBytes;
    }

    // Rows go to the accumulator as they are unfiltered: a wide row of 8-bit
    // RGB straight from the inflate buffer, narrow rows a batch at a time
    // (a picture of one-pixel rows is then as fast as its inflate). After a
    // failure libpng's rows follow on.
    Picture DecodeRows(std::int32_t width, std::int32_t height) {
        ResampleAccumulator accumulator(m_layout.width, m_layout.height, width, height);
        if (!accumulator.TakesRows())
            return accumulator.Finish();
        const bool storedAsRgb = m_layout.colourType == kRgb && m_layout.bitDepth == 8;
        const auto rowPixels = static_cast<std::size_t>(m_layout.width);
        const auto batchRows = static_cast<std::int32_t>(std::clamp<std::size_t>(
            kRowBatchBytes / (rowPixels * sizeof(Rgb)), 1, static_cast<std::size_t>(m_layout.height)));
        const bool straight = storedAsRgb && batchRows == 1;
        ReserveRows(m_layout.RowBytes(m_layout.width), straight ? 0 : 1);
        std::vector<Rgb> row(straight ? 0 : rowPixels * static_cast<std::size_t>(batchRows));
        const std::vector<Segment> segments = {{m_layout.RowBytes(m_layout.width) + 1, m_layout.height}};
        m_batches.Start(segments, Threaded(segments));
        StartPass(m_layout.width, m_layout.height);
        std::int32_t y = 0, pending = 0;
        try {
            while (y < m_layout.height) {
                if (straight) {
                    accumulator.AddRow(y, reinterpret_cast<const Rgb*>(NextRow()));
                    ++y;
                    continue;
                }
                std::size_t done = 0;
                try {
                    NextRows(static_cast<std::size_t>(batchRows - pending),
                             row.data() + static_cast<std::size_t>(pending) * rowPixels, done);
                } catch (const FastPathFailure&) {
                    y += static_cast<std::int32_t>(done);
                    pending += static_cast<std::int32_t>(done);
                    throw;
                }
                y += static_cast<std::int32_t>(done);
                pending += static_cast<std::int32_t>(done);
                if (pending == batchRows || y == m_layout.height) {
                    accumulator.AddRows(y - pending, pending, row.data());
                    pending = 0;
                }
            }
            m_batches.Finish();
        } catch (const FastPathFailure&) {
            // The rows unfiltered before the failure are the file's own.
            if (pending > 0)
                accumulator.AddRows(y - pending, pending, row.data());
            RowSource& rows = HandToLibpng(y);
            row.resize(static_cast<std::size_t>(m_layout.width));
            for (; y < m_layout.height; ++y) {
                rows.ReadRow(y, row.data());
                accumulator.AddRow(y, row.data());
            }
        }
        return accumulator.Finish();
    }

    // Each pass's pixels go into a black full-width row, which the
    // accumulator takes as that pass's share of the source row.
    Picture DecodeAdam7(std::int32_t width, std::int32_t height) {
        ResampleAccumulator accumulator(m_layout.width, m_layout.height, width, height);
        ReserveRows(m_layout.RowBytes(m_layout.width), 2);
        std::vector<Rgb> row(static_cast<std::size_t>(m_layout.width));
        std::vector<Rgb> passPixels(row.size());
        std::vector<Segment> segments;
        for (const Adam7Pass& pass : kAdam7Passes) {
            const std::int32_t passWidth = Adam7PassSide(m_layout.width, pass.x0, pass.dx);
            const std::int32_t passHeight = Adam7PassSide(m_layout.height, pass.y0, pass.dy);
            if (passWidth > 0 && passHeight > 0)
                segments.push_back({m_layout.RowBytes(passWidth) + 1, passHeight});
        }
        m_batches.Start(segments, Threaded(segments));
        for (const Adam7Pass& pass : kAdam7Passes) {
            const std::int32_t passWidth = Adam7PassSide(m_layout.width, pass.x0, pass.dx);
            const std::int32_t passHeight = Adam7PassSide(m_layout.height, pass.y0, pass.dy);
            if (passWidth == 0 || passHeight == 0)
                continue;
            StartPass(passWidth, passHeight);
            for (std::int32_t r = 0; r < passHeight; ++r) {
                ConvertRow(m_layout, m_palette, NextRow(), passWidth, passPixels.data());
                for (std::int32_t i = 0; i < passWidth; ++i)
                    row[static_cast<std::size_t>(pass.x0 + i * pass.dx)] = passPixels[static_cast<std::size_t>(i)];
                accumulator.AddRow(pass.y0 + r * pass.dy, row.data());
                for (std::int32_t i = 0; i < passWidth; ++i)
                    row[static_cast<std::size_t>(pass.x0 + i * pass.dx)] = Rgb{};
            }
        }
        m_batches.Finish();
        return accumulator.Finish();
    }

    // Rows that outgrow the inflate window are held from the run's memory
    // budget, as a batch of such files would otherwise need them all at
    // once: the inflate buffer, the row above (untouched in a picture of one
    // row) and `pixelRows` rows of pixels.
    void ReserveRows(std::size_t rowBytes, std::uint64_t pixelRows) {
        if (rowBytes + 1 <= kOutputWindow)
            return;
        const std::uint64_t rowAbove = m_layout.height > 1 ? rowBytes + kPixelSlack : 0;
        const std::uint64_t bytes = rowBytes + 1 + kPixelSlack + rowAbove +
                                    pixelRows * static_cast<std::uint64_t>(m_layout.width) * sizeof(Rgb);
        m_grant = m_limits.Budget().Take(bytes, "a " + std::to_string(m_layout.width) + "x" +
                                                    std::to_string(m_layout.height) + " PNG");
    }

    // A pass starts with a new batch; its first row needs no row above
    // (UnfilterFirstRow), so a pass of one row holds none: a row of the
    // pixel limit is then one buffer, which a 32-bit process finds room for.
    void StartPass(std::int32_t passWidth, std::int32_t passHeight) {
        ReleaseBatch();
        m_rowBytes = m_layout.RowBytes(passWidth);
        m_stride = m_rowBytes + 1;
        m_previous.reset();
        m_previousRow = nullptr;
        if (passHeight < 2)
            return;
        m_previous.reset(static_cast<std::uint8_t*>(std::malloc(m_rowBytes + kPixelSlack)));
        if (!m_previous)
            throw std::bad_alloc();
    }

    void ReleaseBatch() {
        if (!m_batch)
            return;
        m_batch = nullptr;
        m_batchRows = m_nextRow = 0;
        m_batches.Release();
    }

    // Unfiltered rows of the current batch, up to `most`, converted to
    // pixels a row of the picture's width apart: narrow rows go in one
    // loop, their state kept in locals. `done` counts the rows converted,
    // also when a filter type beyond Paeth throws FastPathFailure.
    void NextRows(std::size_t most, Rgb* out, std::size_t& done) {
        EnsureBatch();
        const std::size_t count = std::min(most, m_batchRows - m_nextRow);
        const std::size_t stride = m_stride, rowBytes = m_rowBytes, step = m_layout.FilterStep();
        const auto width = static_cast<std::size_t>(m_layout.width);
        const bool onePixelRgb = m_layout.colourType == kRgb && m_layout.bitDepth == 8 && width == 1;
        std::uint8_t* filtered = m_batch + m_nextRow * stride;
        const std::uint8_t* previous = m_previousRow;
        std::size_t r = 0;
        try {
            for (; r < count; ++r, filtered += stride) {
                std::uint8_t* row = filtered + 1;
                if (!previous)
                    UnfilterFirstRow(filtered[0], row, rowBytes, step);
                else if (filtered[0] != 0)
                    Unfilter(filtered[0], row, previous, rowBytes, step);
                previous = row;
                if (onePixelRgb)
                    out[r] = Rgb{row[0], row[1], row[2]};
                else
                    ConvertRow(m_layout, m_palette, row, m_layout.width, out + r * width);
            }
        } catch (const FastPathFailure&) {
            done = r;
            m_previousRow = previous;
            m_nextRow += r;
            throw;
        }
        done = count;
        m_previousRow = previous;
        m_nextRow += count;
    }

    // The current batch, or the next once its rows are all taken.
    void EnsureBatch() {
        if (m_batch && m_nextRow == m_batchRows) {
            // The row above outlives its batch, which the inflater may refill.
            std::memcpy(m_previous.get(), m_previousRow, m_rowBytes);
            m_previousRow = m_previous.get();
            ReleaseBatch();
        }
        if (!m_batch) {
            const auto [first, rows] = m_batches.Next();
            m_batch = first;
            m_batchRows = rows;
            m_nextRow = 0;
        }
    }

    // The next row of the pass, unfiltered in its batch.
    const std::uint8_t* NextRow() {
        EnsureBatch();
        std::uint8_t* filtered = m_batch + m_nextRow * m_stride;
        std::uint8_t* row = filtered + 1;
        if (!m_previousRow)
            UnfilterFirstRow(filtered[0], row, m_rowBytes, m_layout.FilterStep());
        else if (filtered[0] != 0)
            Unfilter(filtered[0], row, m_previousRow, m_rowBytes, m_layout.FilterStep());
        m_previousRow = row;
        ++m_nextRow;
        return row;
    }

    // The libpng reader on the same input from its first byte.
    PictureReader& HandedToLibpng() {
        m_batches.Stop();
        m_libpng = OpenPngPicture(m_data.TakeInput(), m_limits);
        return *m_libpng;
    }

    // libpng's rows from `rowsGiven` on, the ones before read and dropped:
    // they are the ones already given out.
    RowSource& HandToLibpng(std::int32_t rowsGiven) {
        RowSource& rows = HandedToLibpng().Decode(m_layout.width, m_layout.height);
        std::vector<Rgb> dropped(static_cast<std::size_t>(m_layout.width));
        for (std::int32_t y = 0; y < rowsGiven; ++y)
            rows.ReadRow(y, dropped.data());
        m_libpngRows = &rows;
        return rows;
    }

    DecodeLimits m_limits;
    // Before the buffers it covers, so it is given back after they are freed.
    MemoryBudget::Grant m_grant;
    PngLayout m_layout;
    std::array<Rgb, 256> m_palette;
    Orientation m_orientation;
    StoredProfile m_profile;  // libpng's verdict on the colour chunks
    ImageData m_data;
    RowBatches m_batches;

    std::size_t m_rowBytes = 0, m_stride = 0;
    std::uint8_t* m_batch = nullptr;  // the batch being unfiltered, in place
    std::size_t m_batchRows = 0, m_nextRow = 0;
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> m_previous;
    const std::uint8_t* m_previousRow = nullptr;

    std::unique_ptr<PictureReader> m_libpng;
    RowSource* m_libpngRows = nullptr;
};

}  // namespace

// libpng's verdict on the colour chunks, from a second reading of the
// chunks before the image data; the input is left at its start. Nullopt when
// libpng refuses the file, whose reader then says why.
std::optional<StoredProfile> LibpngColourProfile(InputStream& input, const DecodeLimits& limits) {
    input.Rewind();
    std::optional<StoredProfile> profile;
    try {
        profile = ReadPngColourProfile(input, limits);
    } catch (const ConversionError&) {
    }
    input.Rewind();
    return profile;
}

std::unique_ptr<PictureReader> OpenFastPngPicture(std::unique_ptr<InputStream>& input, const DecodeLimits& limits) {
    if (FastPathDisabled())
        return nullptr;
    CheckPngHeaderSize(*input, limits.maxPixels);
    std::optional<ImageDataStart> start = ReadToImageData(*input, limits.maxPixels);
    std::optional<StoredProfile> profile = StoredProfile{};
    if (start && start->profileChunk) {
        profile = LibpngColourProfile(*input, limits);
        if (profile)
            start = ReadToImageData(*input, limits.maxPixels);
    }
    if (!start || !profile) {
        input->Rewind();
        return nullptr;
    }
    return std::make_unique<FastPngReader>(std::move(input), std::move(*start), std::move(*profile), limits);
}

}  // namespace zelvane

#endif  // ZELVANE_PNG_FAST_PATH
