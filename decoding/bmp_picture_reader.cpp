#include "format_readers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "resample.h"

// A BMP file, all numbers little-endian:
//
//   file header   14 bytes  "BM", file size, reserved, bfOffBits (where the pixels start)
//   info header   12 bytes  OS/2 1.x: size, u16 width, u16 height, planes, bits
//              or 40..124   size, i32 width, i32 height (negative: top-down), planes, bits,
//                           compression, image size, resolution x2, colours used, important,
//                           then in 52+ byte headers the red, green, blue masks, in 56+ alpha
//              or 64 bytes  OS/2 2.x: the 40-byte layout plus OS/2 fields, its own compressions
//   masks         12 or 16 bytes, only for (alpha) bitfields after a 40-byte header
//   palette       3-byte BGR entries (OS/2 1.x) or 4-byte BGRx, for 1..8 bits per pixel
//   pixels        at bfOffBits; rows bottom-up unless the height is negative, each padded
//                 to 4 bytes; or RLE8/RLE4 codes, always bottom-up
//
// Pixels are black where the file stores none: an index past the palette,
// or what an RLE delta, early end of line or end of bitmap skips (viewers
// show those as transparent; alpha is dropped here, keeping the colour).

namespace zelvane {

namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitfields = 6;
// OS/2 2.x gives 3 and 4 meanings of its own.
constexpr std::uint32_t kOs2Huffman = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kOs2v2HeaderBytes = 64;
constexpr std::uint32_t kLargestHeaderBytes = 124;
// Rows are read in blocks of about this size, so a bottom-up file costs a
// seek per block rather than per row.
constexpr std::size_t kReadBlockBytes = 64 * 1024;
// Rows read front to back for the resized copy come in larger blocks: fewer
// reads, still a small part of the memory a decode may take.
constexpr std::size_t kStreamBlockBytes = 1024 * 1024;

[[noreturn]] void Refuse(const std::string& why) { throw ConversionError("cannot decode (" + why + ")"); }

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void ReadExactly(InputStream& input, void* buffer, std::size_t bytes, const char* whenShort) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    while (bytes > 0) {
        const std::size_t n = input.Read(at, bytes);
        if (n == 0)
            Refuse(whenShort);
        at += n;
        bytes -= n;
    }
}

bool IsHeaderSize(std::uint32_t bytes) {
    switch (bytes) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124:
        return true;
    default:
        return false;
    }
}

// One colour channel of a bitfields pixel: the mask's top 8 bits, or a
// narrower field widened by repeating its bits so that full scale is 255.
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) {
        if (mask == 0)
            return;  // a channel the file does not store: always 0
        int low = 0;
        while (!(mask >> low & 1))
            ++low;
        int bits = 0;
        while (low + bits < 32 && (mask >> (low + bits) & 1))
            ++bits;
        if (low + bits < 32 && (mask >> (low + bits)) != 0)
            Refuse("BMP colour mask is not contiguous");
        m_shift = low + std::max(bits - 8, 0);
        m_bits = std::min(bits, 8);
        for (std::uint32_t value = 0; value < (1u << m_bits); ++value)
            m_scale[value] = Widen(value, m_bits);
    }

    // True when the channel is the whole byte at bit `shift`.
    bool IsByteAt(int shift) const { return m_bits == 8 && m_shift == shift; }

    std::uint8_t Of(std::uint32_t pixel) const {
        return m_bits == 0 ? 0 : m_scale[(pixel >> m_shift) & ((1u << m_bits) - 1)];
    }

private:
    static std::uint8_t Widen(std::uint32_t value, int bits) {
        std::uint32_t widened = 0;
        int filled = 0;
        for (; filled < 8; filled += bits)
            widened = widened << bits | value;
        return static_cast<std::uint8_t>(widened >> (filled - 8));
    }

    int m_shift = 0;
    int m_bits = 0;
    std::array<std::uint8_t, 256> m_scale{};
};

struct BmpHeader {
    std::uint32_t headerBytes = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    std::uint64_t pixelOffset = 0;
    // Indices past the file's palette stay black.
    std::array<Rgb, 256> palette{};
    Channel red, green, blue;

    bool IsRle() const { return compression == kRle8 || compression == kRle4; }
    // Stored blue, green, red (then a spare byte at 32 bits): 24 bits, or 32
    // with the usual byte masks.
    bool IsPlainBgr() const {
        return !IsRle() && (bitsPerPixel == 24 ||
                            (bitsPerPixel == 32 && red.IsByteAt(16) && green.IsByteAt(8) && blue.IsByteAt(0)));
    }
    bool HasMasks() const { return compression == kBitfields || compression == kAlphaBitfields; }
    // In 64 bits: a wide row of a 32-bit build's picture can pass 4 GiB.
    std::uint64_t RowBytes() const { return (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4; }
};

void ReadSizes(const std::uint8_t* info, BmpHeader& header) {
    if (header.headerBytes == kCoreHeaderBytes) {
        header.width = static_cast<std::int32_t>(Le16(info + 4));
        header.height = static_cast<std::int32_t>(Le16(info + 6));
        header.bitsPerPixel = static_cast<int>(Le16(info + 10));
        return;
    }
    header.width = static_cast<std::int32_t>(Le32(info + 4));
    const auto height = static_cast<std::int32_t>(Le32(info + 8));
    if (height == INT32_MIN)
        Refuse("BMP height out of range");
    header.topDown = height < 0;
    header.height = header.topDown ? -height : height;
    header.bitsPerPixel = static_cast<int>(Le16(info + 14));
    header.compression = Le32(info + 16);
    header.coloursUsed = Le32(info + 32);
}

void CheckEncoding(const BmpHeader& header) {
    if (header.width <= 0 || header.height <= 0)
        Refuse("BMP picture has no pixels");
    const std::uint32_t compression = header.compression;
    if (header.headerBytes == kOs2v2HeaderBytes && compression == kOs2Huffman)
        Refuse("OS/2 Huffman-coded BMP is not supported");
    if (header.headerBytes == kOs2v2HeaderBytes && compression == kOs2Rle24)
        Refuse("OS/2 RLE24 BMP is not supported");
    if (compression == kJpeg || compression == kPng)
        Refuse("BMP holding a JPEG or PNG is not supported");
    const int bits = header.bitsPerPixel;
    bool valid = false;
    switch (compression) {
    case kRgb:
        valid = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        break;
    case kRle8:
        valid = bits == 8;
        break;
    case kRle4:
        valid = bits == 4;
        break;
    case kBitfields:
    case kAlphaBitfields:
        valid = bits == 16 || bits == 32;
        break;
    default:
        Refuse("BMP compression " + std::to_string(compression) + " is not supported");
    }
    if (!valid)
        Refuse("BMP of " + std::to_string(bits) + " bits per pixel with compression " +
               std::to_string(compression) + " is not supported");
    if (header.topDown && header.IsRle())
        Refuse("top-down BMP cannot be RLE-compressed");
}

// Masks sit inside 52+ byte headers, else right after the 40-byte header.
void ReadMasks(InputStream& input, const std::uint8_t* info, BmpHeader& header) {
    std::array<std::uint8_t, 12> masks{};
    if (header.headerBytes >= 52) {
        std::copy(info + 40, info + 52, masks.begin());
    } else {
        ReadExactly(input, masks.data(), masks.size(), "BMP colour masks are cut short");
        if (header.compression == kAlphaBitfields) {
            std::uint8_t alpha[4];
            ReadExactly(input, alpha, sizeof alpha, "BMP colour masks are cut short");
        }
    }
    header.red = Channel(Le32(masks.data()));
    header.green = Channel(Le32(masks.data() + 4));
    header.blue = Channel(Le32(masks.data() + 8));
}

void SetUncompressedMasks(BmpHeader& header) {
    const bool is555 = header.bitsPerPixel == 16;
    header.red = Channel(is555 ? 0x7C00 : 0xFF0000);
    header.green = Channel(is555 ? 0x03E0 : 0x00FF00);
    header.blue = Channel(is555 ? 0x001F : 0x0000FF);
}

void ReadPalette(InputStream& input, BmpHeader& header, std::uint64_t paletteOffset) {
    const std::uint32_t most = 1u << header.bitsPerPixel;
    const std::size_t entryBytes = header.headerBytes == kCoreHeaderBytes ? 3 : 4;
    std::uint64_t entries = header.coloursUsed == 0 || header.coloursUsed > most ? most : header.coloursUsed;
    // OS/2 1.x has no count: a short palette shows only in where the pixels start.
    if (entryBytes == 3 && header.pixelOffset >= paletteOffset)
        entries = std::min<std::uint64_t>(entries, (header.pixelOffset - paletteOffset) / entryBytes);
    std::array<std::uint8_t, 256 * 4> bytes{};
    ReadExactly(input, bytes.data(), static_cast<std::size_t>(entries) * entryBytes, "BMP palette is cut short");
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = bytes.data() + i * entryBytes;
        header.palette[i] = Rgb{entry[2], entry[1], entry[0]};
    }
}

BmpHeader ReadHeader(InputStream& input, const DecodeLimits& limits) {
    std::uint8_t file[kFileHeaderBytes];
    ReadExactly(input, file, sizeof file, "BMP header is cut short");
    if (file[0] != 'B' || file[1] != 'M')
        Refuse("not a BMP file");
    BmpHeader header;
    header.pixelOffset = Le32(file + 10);

    std::uint8_t info[kLargestHeaderBytes] = {};
    ReadExactly(input, info, 4, "BMP header is cut short");
    header.headerBytes = Le32(info);
    if (!IsHeaderSize(header.headerBytes))
        Refuse("BMP header of " + std::to_string(header.headerBytes) + " bytes is not supported");
    ReadExactly(input, info + 4, header.headerBytes - 4, "BMP header is cut short");
    ReadSizes(info, header);
    CheckEncoding(header);
    CheckPictureSize(header.width, header.height, limits.maxPixels);

    if (header.HasMasks())
        ReadMasks(input, info, header);
    else if (header.bitsPerPixel >= 16)
        SetUncompressedMasks(header);
    if (header.bitsPerPixel <= 8)
        ReadPalette(input, header, kFileHeaderBytes + header.headerBytes);
    return header;
}

// Refuses a header whose pixels cannot all be in the file, before any
// pixel memory is taken. An input of unknown size is left to the reads.
void CheckPixelsFit(const BmpHeader& header, std::uint64_t fileBytes) {
    if (fileBytes == 0)
        return;
    if (header.pixelOffset >= fileBytes)
        Refuse("BMP pixel data is cut short");
    if (header.IsRle())
        return;
    const std::uint64_t rows = static_cast<std::uint64_t>(header.height);
    if (header.RowBytes() > (fileBytes - header.pixelOffset) / rows)
        Refuse("BMP pixel data is cut short");
}

// Converts one stored row of uncompressed pixels.
void ConvertRow(const BmpHeader& header, const std::uint8_t* row, Rgb* pixels) {
    const std::int32_t width = header.width;
    switch (header.bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const int bits = header.bitsPerPixel;
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::int32_t x = 0; x < width; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            pixels[x] = header.palette[(row[x / perByte] >> shift) & mask];
        }
        break;
    }
    case 16:
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t v = Le16(row + 2 * static_cast<std::size_t>(x));
            pixels[x] = Rgb{header.red.Of(v), header.green.Of(v), header.blue.Of(v)};
        }
        break;
    case 24:
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
            pixels[x] = Rgb{p[2], p[1], p[0]};
        }
        break;
    default:
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t v = Le32(row + 4 * static_cast<std::size_t>(x));
            pixels[x] = Rgb{header.red.Of(v), header.green.Of(v), header.blue.Of(v)};
        }
        break;
    }
}

// The bytes from the start of the pixels on, through a bounded buffer.
class ByteReader {
public:
    explicit ByteReader(InputStream& input) : m_input(input), m_buffer(kReadBlockBytes) {}

    std::uint8_t Next() {
        if (m_at == m_end) {
            m_end = m_input.Read(m_buffer.data(), m_buffer.size());
            m_at = 0;
            if (m_end == 0)
                Refuse("BMP RLE data is cut short");
        }
        return m_buffer[m_at++];
    }

private:
    InputStream& m_input;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
};

// A finished row of RLE-coded palette indices, in file order (bottom row
// first); `stored` is 0 where the codes skipped the pixel.
class RleRowSink {
public:
    virtual ~RleRowSink() = default;
    virtual void TakeRow(std::int32_t fileRow, const std::uint8_t* indices, const std::uint8_t* stored) = 0;
};

// Decodes RLE codes one row at a time: each row is handed to the sink once,
// when the codes leave it, and rows the codes skip are never handed over.
// Codes: a count > 0 and an index repeats it (RLE4: two alternating
// nibbles); 0 then 0 ends the line, 0 then 1 the bitmap, 0 then 2 then
// dx, dy moves on; 0 then n >= 3 is n literal indices padded to 16 bits.
// A run never writes past its row, so the work is bounded by the data.
class RleDecoder {
public:
    RleDecoder(std::int32_t width, std::int32_t height)
        : m_width(width), m_height(height), m_indices(static_cast<std::size_t>(width)),
          m_stored(static_cast<std::size_t>(width)) {}

    void Decode(ByteReader& codes, bool fourBit, RleRowSink& sink) {
        for (;;) {
            const std::uint8_t count = codes.Next();
            const std::uint8_t value = codes.Next();
            if (count > 0) {
                for (int i = 0; i < count && m_x < m_width; ++i)
                    Store(fourBit ? (i % 2 ? value & 0x0F : value >> 4) : value);
                continue;
            }
            switch (value) {
            case 0:
                MoveDown(1, sink);
                m_x = 0;
                break;
            case 1:
                MoveDown(m_height, sink);
                return;
            case 2: {
                const std::uint8_t dx = codes.Next();
                const std::uint8_t dy = codes.Next();
                MoveDown(dy, sink);
                m_x = std::min(m_x + dx, m_width);
                break;
            }
            default:
                ReadLiterals(codes, value, fourBit);
                break;
            }
        }
    }

private:
    void MoveDown(std::int32_t rows, RleRowSink& sink) {
        if (rows == 0 || m_row >= m_height)
            return;
        if (m_rowTouched)
            sink.TakeRow(m_row, m_indices.data(), m_stored.data());
        std::fill(m_stored.begin(), m_stored.end(), std::uint8_t{0});
        m_rowTouched = false;
        m_row = rows >= m_height - m_row ? m_height : m_row + rows;
    }

    void ReadLiterals(ByteReader& codes, int count, bool fourBit) {
        const int bytes = fourBit ? (count + 1) / 2 : count;
        std::uint8_t pair = 0;
        for (int i = 0; i < count; ++i) {
            if (!fourBit || i % 2 == 0)
                pair = codes.Next();
            Store(fourBit ? (i % 2 ? pair & 0x0F : pair >> 4) : pair);
        }
        if (bytes % 2)
            codes.Next();
    }

    void Store(int index) {
        if (m_x >= m_width || m_row >= m_height)
            return;
        m_indices[static_cast<std::size_t>(m_x)] = static_cast<std::uint8_t>(index);
        m_stored[static_cast<std::size_t>(m_x)] = 1;
        m_rowTouched = true;
        ++m_x;
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<std::uint8_t> m_indices;
    std::vector<std::uint8_t> m_stored;
    bool m_rowTouched = false;
    std::int32_t m_x = 0;
    std::int32_t m_row = 0;
};

Rgb RlePixel(const std::array<Rgb, 256>& palette, const std::uint8_t* indices, const std::uint8_t* stored,
             std::int32_t x) {
    return stored[x] ? palette[indices[x]] : Rgb{};
}

// The rows added to the resized copy as they come, bottom-up: memory is one
// row and the output, whatever the picture's size.
class RleToAccumulator final : public RleRowSink {
public:
    RleToAccumulator(const BmpHeader& header, ResampleAccumulator& accumulator)
        : m_header(header), m_accumulator(accumulator), m_row(static_cast<std::size_t>(header.width)) {}

    void TakeRow(std::int32_t fileRow, const std::uint8_t* indices, const std::uint8_t* stored) override {
        for (std::int32_t x = 0; x < m_header.width; ++x)
            m_row[static_cast<std::size_t>(x)] = RlePixel(m_header.palette, indices, stored, x);
        m_accumulator.AddRow(m_header.height - 1 - fileRow, m_row.data());
    }

private:
    const BmpHeader& m_header;
    ResampleAccumulator& m_accumulator;
    std::vector<Rgb> m_row;
};

// For rows asked for top-down (Decode): the picture's palette indices are
// kept whole, width x height bytes (bounded by the pixel limit) plus a byte
// per pixel for "stored". The resized decode streams instead.
class RleIndices final : public RleRowSink {
public:
    RleIndices(std::int32_t width, std::int32_t height)
        : m_width(width), m_height(height), m_indices(Pixels(width, height)), m_stored(m_indices.size()) {}

    void TakeRow(std::int32_t fileRow, const std::uint8_t* indices, const std::uint8_t* stored) override {
        const std::size_t start = static_cast<std::size_t>(fileRow) * static_cast<std::size_t>(m_width);
        std::copy(indices, indices + m_width, m_indices.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(stored, stored + m_width, m_stored.begin() + static_cast<std::ptrdiff_t>(start));
    }

    // Row y counted from the top, as the picture shows it.
    void ReadRow(std::int32_t y, const std::array<Rgb, 256>& palette, Rgb* pixels) const {
        const std::size_t start = static_cast<std::size_t>(m_height - 1 - y) * static_cast<std::size_t>(m_width);
        for (std::int32_t x = 0; x < m_width; ++x)
            pixels[x] = RlePixel(palette, m_indices.data() + start, m_stored.data() + start, x);
    }

private:
    static std::size_t Pixels(std::int32_t width, std::int32_t height) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        if (pixels > std::numeric_limits<std::size_t>::max() / 2)
            throw ConversionError("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
                                  " is more than this build can hold)");
        return static_cast<std::size_t>(pixels);
    }

    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<std::uint8_t> m_indices;  // by file row, bottom row first
    std::vector<std::uint8_t> m_stored;
};

class BmpPictureReader final : public PictureReader, public RowSource {
public:
    BmpPictureReader(std::unique_ptr<InputStream> input, const BmpHeader& header)
        : m_input(std::move(input)), m_header(header) {}

    std::int32_t SourceWidth() const override { return m_header.width; }
    std::int32_t SourceHeight() const override { return m_header.height; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        if (m_header.IsRle())
            DecodeRle();
        else
            PrepareBlocks();
        return *this;
    }

    // RLE rows come bottom-up: they go into the accumulator as decoded.
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (m_header.IsPlainBgr())
            return DecodeBgrResized(width, height);
        if (!m_header.IsRle())
            return PictureReader::DecodeResized(width, height);
        ResampleAccumulator accumulator(m_header.width, m_header.height, width, height);
        RleToAccumulator rows(m_header, accumulator);
        DecodeRleInto(rows);
        return accumulator.Finish();
    }

    std::int32_t Width() const override { return m_header.width; }
    std::int32_t Height() const override { return m_header.height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (y < 0 || y >= m_header.height)
            Refuse("BMP row " + std::to_string(y) + " is outside the picture");
        if (m_rle) {
            m_rle->ReadRow(y, m_header.palette, pixels);
            return;
        }
        if (y < m_blockFirstRow || y >= m_blockFirstRow + m_blockRows)
            LoadBlock(y);
        const std::int32_t inBlock = m_header.topDown ? y - m_blockFirstRow : m_blockFirstRow + m_blockRows - 1 - y;
        ConvertRow(m_header, m_block.data() + static_cast<std::size_t>(inBlock) * m_rowBytes, pixels);
    }

private:
    // The accumulator sums each of a pixel's three bytes alike, so BGR rows
    // go in as they are read, in file order, straight from the read buffer
    // (32-bit rows packed to three bytes first); red and blue change places
    // once, in the small result.
    Picture DecodeBgrResized(std::int32_t width, std::int32_t height) {
        static_assert(sizeof(Rgb) == 3, "rows are handed over as stored bytes");
        PrepareBlocks();
        const std::int32_t rowsPerBlock = static_cast<std::int32_t>(std::min<std::size_t>(
            std::max<std::size_t>(kStreamBlockBytes / m_rowBytes, 1), static_cast<std::size_t>(m_header.height)));
        ResampleAccumulator accumulator(m_header.width, m_header.height, width, height);
        if (!m_input->Seek(m_header.pixelOffset))
            Refuse("BMP pixel data is cut short");
        std::vector<std::uint8_t> block(static_cast<std::size_t>(rowsPerBlock) * m_rowBytes);
        std::vector<Rgb> packed(m_header.bitsPerPixel == 32 ? static_cast<std::size_t>(m_header.width) : 0);
        for (std::int32_t stored = 0; stored < m_header.height; stored += rowsPerBlock) {
            const std::int32_t rows = std::min(rowsPerBlock, m_header.height - stored);
            ReadExactly(*m_input, block.data(), static_cast<std::size_t>(rows) * m_rowBytes,
                        "BMP pixel data is cut short");
            for (std::int32_t k = 0; k < rows; ++k) {
                const std::uint8_t* row = block.data() + static_cast<std::size_t>(k) * m_rowBytes;
                const std::int32_t y = m_header.topDown ? stored + k : m_header.height - 1 - (stored + k);
                accumulator.AddRow(y, packed.empty() ? reinterpret_cast<const Rgb*>(row) : PackBgrx(row, packed));
            }
        }
        Picture result = accumulator.Finish();
        for (std::int32_t y = 0; y < result.Height(); ++y)
            for (Rgb* pixel = result.Row(y); pixel != result.Row(y) + result.Width(); ++pixel)
                std::swap(pixel->red, pixel->blue);
        return result;
    }

    static const Rgb* PackBgrx(const std::uint8_t* row, std::vector<Rgb>& packed) {
        for (std::size_t x = 0; x < packed.size(); ++x)
            packed[x] = Rgb{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        return packed.data();
    }

    void DecodeRle() {
        try {
            m_rle = std::make_unique<RleIndices>(m_header.width, m_header.height);
        } catch (const std::bad_alloc&) {
            Refuse("out of memory");
        }
        DecodeRleInto(*m_rle);
    }

    void DecodeRleInto(RleRowSink& rows) {
        if (!m_input->Seek(m_header.pixelOffset))
            Refuse("BMP RLE data is cut short");
        ByteReader codes(*m_input);
        RleDecoder(m_header.width, m_header.height).Decode(codes, m_header.compression == kRle4, rows);
    }

    void PrepareBlocks() {
        const std::uint64_t rowBytes = m_header.RowBytes();
        if (rowBytes > std::numeric_limits<std::size_t>::max() / 2)
            throw ConversionError("picture too large (a row of " + std::to_string(rowBytes) +
                                  " bytes is more than this build can hold)");
        m_rowBytes = static_cast<std::size_t>(rowBytes);
        m_rowsPerBlock = static_cast<std::int32_t>(
            std::min<std::size_t>(std::max<std::size_t>(kReadBlockBytes / m_rowBytes, 1),
                                  static_cast<std::size_t>(m_header.height)));
    }

    // Rows y.. on, as many as a block holds: stored in reverse in a
    // bottom-up file, so the block is the file's rows just before theirs.
    void LoadBlock(std::int32_t y) {
        m_blockRows = std::min(m_rowsPerBlock, m_header.height - y);
        m_blockFirstRow = y;
        const std::int32_t firstStored = m_header.topDown ? y : m_header.height - y - m_blockRows;
        const std::size_t bytes = static_cast<std::size_t>(m_blockRows) * m_rowBytes;
        m_block.resize(bytes);
        if (!m_input->Seek(m_header.pixelOffset + static_cast<std::uint64_t>(firstStored) * m_rowBytes))
            Refuse("BMP pixel data is cut short");
        ReadExactly(*m_input, m_block.data(), bytes, "BMP pixel data is cut short");
    }

    std::unique_ptr<InputStream> m_input;
    BmpHeader m_header;
    std::unique_ptr<RleIndices> m_rle;
    std::size_t m_rowBytes = 0;
    std::int32_t m_rowsPerBlock = 1;
    std::int32_t m_blockFirstRow = 0;
    std::int32_t m_blockRows = 0;
    std::vector<std::uint8_t> m_block;
};

// ---- Icons and animated cursors ----
//
// ICO (CUR alike):  reserved 0, type 1 (icon) or 2 (cursor), u16 count, then
//   count 16-byte entries: width, height (0 for 256), colours, reserved, two
//   u16 (planes and bits; a cursor's hotspot), u32 bytes, u32 offset. Each
//   image is a BMP info header of twice the height (the pixels, then a 1-bit
//   mask) and its pixels, or a whole PNG file.
// ANI:  "RIFF", u32 length, "ACON", then chunks (id, u32 length, data padded
//   to an even length): "anih", "rate", "seq ", and a "LIST" of type "fram"
//   whose "icon" chunks are the frames, each an ICO file.

constexpr std::uint32_t kIconDirectoryBytes = 6;
constexpr std::uint32_t kIconEntryBytes = 16;
// Chunks walked before the first frame; a real cursor has about four.
constexpr int kMostAniChunks = 10000;

void ReadAt(InputStream& input, std::uint64_t offset, void* buffer, std::size_t bytes, const char* whenShort) {
    if (!input.Seek(offset))
        Refuse(whenShort);
    ReadExactly(input, buffer, bytes, whenShort);
}

// Past the input's end, when its size is known.
bool PastEnd(const InputStream& input, std::uint64_t offset, std::uint64_t length) {
    return input.Size() != 0 && (offset > input.Size() || length > input.Size() - offset);
}

// An icon's BMP image read as a BMP file: a file header made for it, its
// info header with the height of its pixels alone (the stored one counts
// the mask too), then the rest of the image as stored. The mask, which
// follows the pixels, is left unread, as the alpha of a BMP is: each
// pixel keeps its stored colour.
class IconBmpStream final : public InputStream {
public:
    IconBmpStream(std::unique_ptr<InputStream> image) : m_image(std::move(image)) {
        std::uint8_t size[4];
        ReadAt(*m_image, 0, size, sizeof size, "ICO image is cut short");
        const std::uint32_t headerBytes = Le32(size);
        if (!IsHeaderSize(headerBytes))
            Refuse("ICO image header of " + std::to_string(headerBytes) + " bytes is not supported");
        m_head.resize(kFileHeaderBytes + headerBytes);
        std::uint8_t* info = m_head.data() + kFileHeaderBytes;
        ReadAt(*m_image, 0, info, headerBytes, "ICO image is cut short");
        HalveHeight(info, headerBytes);
        const std::uint64_t fileBytes = kFileHeaderBytes + m_image->Size();
        m_head[0] = 'B', m_head[1] = 'M';
        PutLe32(m_head.data() + 2, static_cast<std::uint32_t>(std::min<std::uint64_t>(fileBytes, UINT32_MAX)));
        PutLe32(m_head.data() + 10, kFileHeaderBytes + headerBytes + TableBytes(info, headerBytes));
    }

    std::size_t Read(void* buffer, std::size_t bytes) override {
        if (m_at < m_head.size()) {
            const std::size_t n = std::min<std::size_t>(bytes, m_head.size() - static_cast<std::size_t>(m_at));
            std::copy_n(m_head.data() + m_at, n, static_cast<std::uint8_t*>(buffer));
            m_at += n;
            return n;
        }
        if (!m_placed && !m_image->Seek(m_at - kFileHeaderBytes))
            return 0;
        m_placed = true;
        const std::size_t n = m_image->Read(buffer, bytes);
        m_at += n;
        return n;
    }
    void Rewind() override { m_at = 0, m_placed = false; }
    bool Seek(std::uint64_t offset) override {
        if (offset > Size())
            return false;
        m_at = offset;
        m_placed = false;
        return true;
    }
    std::uint64_t Size() const override { return kFileHeaderBytes + m_image->Size(); }

private:
    static void PutLe32(std::uint8_t* at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    static void HalveHeight(std::uint8_t* info, std::uint32_t headerBytes) {
        if (headerBytes == kCoreHeaderBytes) {
            const std::uint32_t height = Le16(info + 6) / 2;
            info[6] = static_cast<std::uint8_t>(height), info[7] = static_cast<std::uint8_t>(height >> 8);
            return;
        }
        PutLe32(info + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(Le32(info + 8)) / 2));
    }

    // The masks after a 40-byte header and the palette, between the info
    // header and the pixels.
    static std::uint32_t TableBytes(const std::uint8_t* info, std::uint32_t headerBytes) {
        if (headerBytes == kCoreHeaderBytes) {
            const std::uint32_t bits = Le16(info + 10);
            return bits <= 8 ? 3u << bits : 0;
        }
        const std::uint32_t bits = Le16(info + 14), compression = Le32(info + 16), used = Le32(info + 32);
        std::uint32_t bytes = 0;
        if (headerBytes == 40 && (compression == kBitfields || compression == kAlphaBitfields))
            bytes += compression == kBitfields ? 12 : 16;
        if (bits <= 8)
            bytes += 4 * (used == 0 || used > (1u << bits) ? 1u << bits : used);
        return bytes;
    }

    std::unique_ptr<InputStream> m_image;
    std::vector<std::uint8_t> m_head;  // the file header and the info header
    std::uint64_t m_at = 0;
    bool m_placed = false;  // m_image stands at m_at
};

}  // namespace

IconImage FindIconImage(InputStream& input) {
    std::uint8_t directory[kIconDirectoryBytes];
    ReadAt(input, 0, directory, sizeof directory, "ICO header is cut short");
    const std::uint32_t count = Le16(directory + 4);
    if (count == 0)
        Refuse("ICO without an image");
    if (PastEnd(input, kIconDirectoryBytes, std::uint64_t{count} * kIconEntryBytes))
        Refuse("ICO directory is cut short");
    IconImage best;
    std::uint64_t bestArea = 0;
    std::uint32_t bestBits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kIconEntryBytes];
        ReadExactly(input, entry, sizeof entry, "ICO directory is cut short");
        const std::uint64_t area = std::uint64_t{entry[0] ? entry[0] : 256u} * (entry[1] ? entry[1] : 256u);
        const std::uint32_t bits = Le16(entry + 6);
        if (i == 0 || area > bestArea || (area == bestArea && bits > bestBits)) {
            best.bytes = {Le32(entry + 12), Le32(entry + 8)};
            bestArea = area;
            bestBits = bits;
        }
    }
    if (best.bytes.length == 0 || PastEnd(input, best.bytes.offset, best.bytes.length))
        Refuse("ICO image is cut short");
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t start[8] = {};
    if (best.bytes.length >= sizeof start) {
        ReadAt(input, best.bytes.offset, start, sizeof start, "ICO image is cut short");
        best.png = std::equal(start, start + sizeof start, kPngSignature);
    }
    return best;
}

ByteRange FindFirstAniFrame(InputStream& input) {
    std::uint8_t riff[12];
    ReadAt(input, 0, riff, sizeof riff, "ANI header is cut short");
    if (!std::equal(riff, riff + 4, "RIFF") || !std::equal(riff + 8, riff + 12, "ACON"))
        Refuse("not an ANI file");
    const std::uint64_t end = 8 + std::uint64_t{Le32(riff + 4)};
    std::uint64_t at = sizeof riff;
    for (int chunks = 0; at + 8 <= end; ++chunks) {
        if (chunks == kMostAniChunks)
            Refuse("ANI of more than " + std::to_string(kMostAniChunks) + " chunks before its first frame");
        std::uint8_t chunk[12];
        ReadAt(input, at, chunk, 8, "ANI data is cut short");
        const std::uint64_t length = Le32(chunk + 4);
        if (std::equal(chunk, chunk + 4, "icon")) {
            if (PastEnd(input, at + 8, length))
                Refuse("ANI frame is cut short");
            return {at + 8, length};
        }
        if (std::equal(chunk, chunk + 4, "LIST") && length >= 4) {
            ReadExactly(input, chunk + 8, 4, "ANI data is cut short");
            if (std::equal(chunk + 8, chunk + 12, "fram")) {
                at += 12;  // into the list: its chunks follow
                continue;
            }
        }
        at += 8 + length + (length & 1);
    }
    Refuse("ANI without a frame");
}

std::unique_ptr<PictureReader> OpenIconBmpPicture(std::unique_ptr<InputStream> image, const DecodeLimits& limits) {
    return OpenBmpPicture(std::make_unique<IconBmpStream>(std::move(image)), limits);
}

std::unique_ptr<PictureReader> OpenBmpPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    const BmpHeader header = ReadHeader(*input, limits);
    CheckPixelsFit(header, input->Size());
    return std::make_unique<BmpPictureReader>(std::move(input), header);
}

}  // namespace zelvane
