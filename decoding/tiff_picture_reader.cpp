#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "colour_profile.h"
#include "memory_budget.h"
#include "format_readers.h"
#include "resample.h"

namespace zelvane {

namespace {

// The sample layouts read by scanline or tile and converted here, each to
// the value libtiff's own RGBA conversion gives (so every program and the
// Linux fallback agree). Everything else goes through TIFFRGBAImage.
enum class Layout { Grey, Rgb, Palette, ByRgbaImage };

struct SampleFormat {
    Layout layout = Layout::ByRgbaImage;
    int bits = 0;
    int samplesPerPixel = 1;
    bool whiteIsZero = false;
};

std::uint16_t CompressionOf(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return compression;
}

// libjpeg turns YCbCr JPEG data into RGB rows a few at a time, as
// TIFFRGBAImage has it do, without a whole strip's pixels; libtiff then
// sizes rows and strips in RGB.
bool DecodesJpegAsRgb(TIFF* tiff) {
    return CompressionOf(tiff) == COMPRESSION_JPEG && TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
}

SampleFormat SampleFormatOf(TIFF* tiff) {
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    SampleFormat result;
    result.bits = bits;
    result.samplesPerPixel = samples;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || format != SAMPLEFORMAT_UINT ||
        (planar != PLANARCONFIG_CONTIG && samples > 1))
        return result;
    const bool upTo8 = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        (upTo8 || bits == 16) && samples >= 1) {
        result.layout = Layout::Grey;
        result.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    } else if (photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16) && samples >= 3) {
        result.layout = Layout::Rgb;
    } else if (photometric == PHOTOMETRIC_YCBCR && bits == 8 && samples == 3 && DecodesJpegAsRgb(tiff)) {
        result.layout = Layout::Rgb;
    } else if (photometric == PHOTOMETRIC_PALETTE && upTo8 && samples >= 1) {
        result.layout = Layout::Palette;
    }
    return result;
}

// One sample of a row as libtiff unpacks it: packed from the most
// significant bit, 16-bit samples in this machine's order.
unsigned SampleAt(const std::uint8_t* row, std::size_t index, int bits) {
    if (bits == 8)
        return row[index];
    if (bits == 16) {
        std::uint16_t value = 0;
        std::memcpy(&value, row + index * 2, 2);
        return value;
    }
    const std::size_t bit = index * static_cast<std::size_t>(bits);
    const unsigned shift = 8u - static_cast<unsigned>(bits) - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1u);
}

// Turns rows of samples into pixels.
class SampleConverter {
public:
    SampleConverter(TIFF* tiff, const SampleFormat& format) : m_format(format) {
        if (format.layout == Layout::Palette)
            LoadPalette(tiff);
    }

    void Convert(const std::uint8_t* samples, std::uint32_t count, Rgb* pixels) const {
        const auto stride = static_cast<std::size_t>(m_format.samplesPerPixel);
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::size_t first = x * stride;
            switch (m_format.layout) {
            case Layout::Grey: {
                const std::uint8_t level = Grey(SampleAt(samples, first, m_format.bits));
                pixels[x] = {level, level, level};
                break;
            }
            case Layout::Rgb:
                pixels[x] = {Channel(SampleAt(samples, first, m_format.bits)),
                             Channel(SampleAt(samples, first + 1, m_format.bits)),
                             Channel(SampleAt(samples, first + 2, m_format.bits))};
                break;
            case Layout::Palette:
                pixels[x] = m_palette[SampleAt(samples, first, m_format.bits)];
                break;
            case Layout::ByRgbaImage:
                break;
            }
        }
    }

private:
    // 16-bit grey keeps its high byte; fewer bits are stretched to 0..255.
    std::uint8_t Grey(unsigned value) const {
        unsigned range = (1u << m_format.bits) - 1u;
        if (m_format.bits == 16) {
            value >>= 8;
            range = 255;
        }
        const unsigned level = m_format.whiteIsZero ? range - value : value;
        return static_cast<std::uint8_t>(level * 255u / range);
    }

    // 16-bit colour is rounded to the nearest 8-bit value.
    std::uint8_t Channel(unsigned value) const {
        return static_cast<std::uint8_t>(m_format.bits == 16 ? (value + 128u) / 257u : value);
    }

    // A colour map whose entries all fit in 8 bits is taken as written that
    // way; otherwise each entry keeps its high byte.
    void LoadPalette(TIFF* tiff) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            throw ConversionError("cannot decode (TIFF palette picture without a colour map)");
        const std::size_t entries = std::size_t{1} << m_format.bits;
        bool eightBit = true;
        for (std::size_t i = 0; i < entries; ++i)
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        const unsigned shift = eightBit ? 0 : 8;
        for (std::size_t i = 0; i < entries; ++i)
            m_palette[i] = {static_cast<std::uint8_t>(red[i] >> shift), static_cast<std::uint8_t>(green[i] >> shift),
                            static_cast<std::uint8_t>(blue[i] >> shift)};
    }

    SampleFormat m_format;
    std::array<Rgb, 256> m_palette{};
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OpenOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The most one buffer of a TIFF may take, ours or libtiff's (its own are
// held to it through the open options): a strip, a tile, a row of samples,
// a band of decoded rows. One row of pixels may take more, as every reader
// needs one, and so may a strip of short rows, up to what its pixels take:
// the pixel limit bounds both.
constexpr std::uint64_t kMostBufferBytes = 256ull * 1024 * 1024;
// A strip up to this size is decoded in one libtiff call, and so is one of
// rows this short (a call per row would cost more than the row), while
// every compressed strip is at most kMostPackedStripBytes; other strips are
// read a row at a time.
constexpr std::uint64_t kWholeStripBytes = 16ull * 1024 * 1024;
constexpr std::uint64_t kShortRowBytes = 64;
constexpr std::uint64_t kMostPackedStripBytes = 32ull * 1024 * 1024;
// The rows handed to the resampler at a time, at most (at least one row).
constexpr std::uint64_t kBandBytes = 4ull * 1024 * 1024;
// Each strip or tile costs a read and its codec's set-up besides its
// pixels: a picture of tiny tiles that all point at one small block costs
// far more time than its pixels (the smallest tiles at the pixel limit, as
// JPEG: 2.2 s here, 4.3 s under Wine). Codecs that start a decoder of their
// own for each block (JPEG, WebP, LERC, JBIG, LZMA: 3 to 6 microseconds
// each) may have kMostCodecBlocks (a 179-megapixel picture in tiles of
// 37 x 37), the others kMostBlocks (in tiles of 26 x 26, or 262,144 rows
// of a strip each); real files have tiles of 64 x 64 and more.
constexpr std::uint64_t kMostBlocks = 1ull << 18;
constexpr std::uint64_t kMostCodecBlocks = 1ull << 17;

bool StartsADecoderPerBlock(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ZSTD:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return false;
    default:
        return true;
    }
}

// JBIG's codec in libtiff decodes whole strips only.
bool DecodesRows(std::uint16_t compression) { return compression != COMPRESSION_JBIG; }

// The JPEG stream of one strip or tile, told from its markers up to its
// first scan: libjpeg holds the coefficients of the whole block for a
// progressive stream, or one whose first scan leaves out a component.
enum class JpegScans { One, Several, Unreadable };

// A frame header: SOF0 ... SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsJpegFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
// SOF2, SOF6, SOF10, SOF14.
bool IsProgressiveJpegFrame(std::uint8_t marker) { return IsJpegFrame(marker) && (marker & 3) == 2; }
// Segments before the first scan, at most: tables, restart interval, a few
// application segments.
constexpr int kMostJpegSegments = 256;

// The dictionary liblzma takes whole, before any data, for the first block
// of the xz stream in `bytes` (its first bytes): what its LZMA2 (or LZMA1)
// filter names, 0 for anything else or a header cut short. libtiff sets no
// memory limit, so a stream of a few bytes may name 4 GB, which a 64-bit
// process is given and a 32-bit one is not.
//   stream header: FD '7zXZ' 00, 2 flag bytes, CRC32
//   block header:  size/4 - 1, flags (filters - 1 in bits 0-1, 0x40 packed
//                  size and 0x80 unpacked size follow as varints), then per
//                  filter: id, property bytes (varints), the properties
std::uint64_t LzmaDictionaryBytes(const std::uint8_t* bytes, std::size_t size) {
    static const std::uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
    constexpr std::size_t kBlock = 12;
    if (size < kBlock + 2 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || bytes[kBlock] == 0)
        return 0;
    const std::size_t end = std::min(size, kBlock + (std::size_t{bytes[kBlock]} + 1) * 4);
    std::size_t at = kBlock + 2;
    bool ok = true;
    const auto varint = [&] {
        std::uint64_t value = 0;
        for (int shift = 0; ok; shift += 7) {
            ok = at < end && shift < 63;
            if (!ok)
                break;
            const std::uint8_t byte = bytes[at++];
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        return value;
    };
    const std::uint8_t flags = bytes[kBlock + 1];
    if (flags & 0x40)
        varint();
    if (flags & 0x80)
        varint();
    std::uint64_t dictionary = 0;
    for (int filter = 0; filter <= (flags & 3) && ok; ++filter) {
        const std::uint64_t id = varint(), propertyBytes = varint();
        if (!ok || propertyBytes > end - at)
            return 0;
        const std::uint8_t* property = bytes + at;
        if (id == 0x21 && propertyBytes == 1 && property[0] <= 40)
            dictionary = property[0] == 40 ? 0xFFFFFFFFu
                                           : std::uint64_t{2u | (property[0] & 1u)} << (property[0] / 2 + 11);
        else if (id == 0x4000000000000001ull && propertyBytes == 5)
            dictionary = std::uint64_t{property[1]} | std::uint64_t{property[2]} << 8 |
                         std::uint64_t{property[3]} << 16 | std::uint64_t{property[4]} << 24;
        at += static_cast<std::size_t>(propertyBytes);
    }
    return dictionary;
}

// Sizes from header fields, which may claim anything: a product past 64
// bits stays at the largest value.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t BytesOfBits(std::uint64_t bits) { return bits / 8 + (bits % 8 != 0); }

[[noreturn]] void RefuseBuffer(std::uint64_t bytes, std::uint64_t most, const char* what) {
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    throw ConversionError("picture too large (a TIFF " + std::string(what) + " of " +
                          std::to_string(bytes / kMegabyte) + " MB is more than " +
                          std::to_string(most / kMegabyte) + " MB)");
}

void CheckBytes(std::uint64_t bytes, const char* what, std::uint64_t most = kMostBufferBytes) {
    if (bytes > most)
        RefuseBuffer(bytes, most, what);
}

// Every large buffer of the reader is taken here, once its size has passed
// the check and the reader holds its grant from the memory budget (Reserve).
template <typename T>
void TakeBuffer(std::vector<T>& buffer, std::uint64_t bytes, const char* what, std::uint64_t most = kMostBufferBytes) {
    CheckBytes(bytes, what, most);
    buffer.clear();
    buffer.shrink_to_fit();
    buffer.resize(static_cast<std::size_t>((bytes + sizeof(T) - 1) / sizeof(T)));
}

// libtiff reports errors through the handlers below, which only record the
// text, and by return values, which every call checks; no C++ exception
// crosses its C frames.
class TiffPictureReader final : public PictureReader, public RowSource {
public:
    TiffPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget)
        : m_input(std::move(input)), m_budget(budget) {
        std::unique_ptr<TIFFOpenOptions, OpenOptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options)
            throw ConversionError("cannot decode (out of memory)");
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, this);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMostBufferBytes));
        // "m": no mapping, every byte comes through OnRead.
        m_tiff.reset(TIFFClientOpenExt("TIFF", "rm", this, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap,
                                       OnUnmap, options.get()));
        if (!m_tiff)
            throw Failure();
        uint32_t width = 0, height = 0;
        if (!TIFFGetField(m_tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(m_tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
            throw ConversionError("cannot decode (TIFF of zero size)");
        m_fullWidth = width;
        m_fullHeight = height;
        m_orientation = OrientationTag();
    }
    ~TiffPictureReader() override {
        if (m_rgbaStarted)
            TIFFRGBAImageEnd(&m_rgba);
    }
    TiffPictureReader(const TiffPictureReader&) = delete;
    TiffPictureReader& operator=(const TiffPictureReader&) = delete;

    std::int64_t FullWidth() const { return m_fullWidth; }
    std::int64_t FullHeight() const { return m_fullHeight; }

    // Called once the size has passed the pixel limit. The bytes a row
    // stores are held to kMostBufferBytes, unless they fit the row's own
    // pixels (3 bytes each), where they are decoded in place.
    void AcceptSize() {
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        if (m_fullWidth > kMost || m_fullHeight > kMost)
            throw ConversionError("picture too large (" + std::to_string(m_fullWidth) + "x" +
                                  std::to_string(m_fullHeight) + ")");
        m_width = static_cast<std::int32_t>(m_fullWidth);
        m_height = static_cast<std::int32_t>(m_fullHeight);
        uint16_t bits = 1, samples = 1;
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        m_bitsPerPixel = std::uint64_t{bits} * samples;
        CheckBytes(RowBytes(), "row", std::max(kMostBufferBytes, PixelRowBytes()));
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }
    // The ICC tag, read with the directory (within libtiff's allocation
    // limit). A CMYK picture's profile is left: its ink is made RGB by
    // libtiff's own rule, as before.
    StoredProfile ColourProfile() const override {
        uint32_t length = 0;
        void* data = nullptr;
        uint16_t photometric = 0;
        StoredProfile profile;
        if (!TIFFGetField(m_tiff.get(), TIFFTAG_ICCPROFILE, &length, &data) || !data || length == 0 ||
            (TIFFGetField(m_tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_SEPARATED))
            return profile;
        if (length > kMaxColourProfileBytes)
            profile.problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
        else
            profile.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
        return profile;
    }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        Start();
        return *this;
    }

    // Bands of rows straight into the resampler.
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        ResampleAccumulator accumulator(m_width, m_height, width == 0 ? m_width : width,
                                        height == 0 ? m_height : height);
        if (!accumulator.TakesRows())
            return accumulator.Finish();
        Start();
        for (std::int32_t top = 0; top < m_height; top += m_bandHeight) {
            ReadBand(top);
            accumulator.AddRows(top, m_bandHeight, m_band.data());
        }
        return accumulator.Finish();
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (y < m_bandTop || y >= m_bandTop + m_bandHeight)
            ReadBand(y);
        std::copy_n(m_band.data() + static_cast<std::size_t>(y - m_bandTop) * Columns(), m_width, pixels);
    }

private:
    enum class Path { RgbaImage, Tiles, WholeStrips, Scanlines };

    std::size_t Columns() const { return static_cast<std::size_t>(m_width); }
    // What the header claims one row stores, in 64 bits.
    std::uint64_t RowBytes() const { return BytesOfBits(Times(std::uint64_t(m_width), m_bitsPerPixel)); }
    std::uint64_t PixelRowBytes() const { return std::uint64_t(m_width) * sizeof(Rgb); }

    void Start() {
        CheckBlockCount();
        m_format = SampleFormatOf(m_tiff.get());
        if (m_format.layout == Layout::ByRgbaImage)
            return StartRgbaImage();
        m_converter = std::make_unique<SampleConverter>(m_tiff.get(), m_format);
        if (TIFFIsTiled(m_tiff.get()))
            StartTiles();
        else
            StartStrips();
    }

    // Decoded pixels for `rows` rows; a band of one row of pixels may take
    // the row's size whatever it is, as every reader needs that much.
    // The reader's one grant from the memory budget, for all its large
    // buffers together, taken once their sizes have passed their checks.
    // Charged with them: what libtiff and its codec hold (CodecBytes).
    void Reserve(std::uint64_t bytes) {
        m_grant = m_budget.Take(bytes + CodecBytes(),
                                "a " + std::to_string(m_width) + "x" + std::to_string(m_height) + " TIFF");
    }

    std::uint64_t BlockCount() const {
        return TIFFIsTiled(m_tiff.get()) ? TIFFNumberOfTiles(m_tiff.get()) : TIFFNumberOfStrips(m_tiff.get());
    }
    std::uint64_t BlockBytes() const {
        return TIFFIsTiled(m_tiff.get()) ? TIFFTileSize64(m_tiff.get()) : TIFFStripSize64(m_tiff.get());
    }
    std::uint64_t BlockPixels() const {
        uint32_t blockWidth = 0, blockHeight = 0;
        if (TIFFIsTiled(m_tiff.get())) {
            TIFFGetField(m_tiff.get(), TIFFTAG_TILEWIDTH, &blockWidth);
            TIFFGetField(m_tiff.get(), TIFFTAG_TILELENGTH, &blockHeight);
        } else {
            blockWidth = static_cast<uint32_t>(m_width);
            TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ROWSPERSTRIP, &blockHeight);
            blockHeight = std::min(blockHeight, static_cast<uint32_t>(m_height));
        }
        return std::uint64_t{blockWidth} * blockHeight;
    }

    bool HasUnassociatedAlpha() const {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        return TIFFGetField(m_tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &types) && count > 0 &&
               types[count - 1] == EXTRASAMPLE_UNASSALPHA;
    }

    // A block whose RIFF header names VP8L, the lossless format, or one
    // too short to tell.
    bool AnyLosslessWebp() {
        const uint32_t blocks = static_cast<uint32_t>(BlockCount());
        bool lossless = false;
        for (uint32_t block = 0; block < blocks && !lossless; ++block) {
            std::uint8_t header[16] = {};
            lossless = TIFFGetStrileByteCount(m_tiff.get(), block) < sizeof header ||
                       !m_input->Seek(TIFFGetStrileOffset(m_tiff.get(), block)) || !ReadFully(header, sizeof header) ||
                       std::memcmp(header + 12, "VP8L", 4) == 0;
        }
        m_input->Seek(m_position);
        return lossless;
    }

    std::uint64_t LargestLzmaDictionary() {
        const uint32_t blocks = static_cast<uint32_t>(BlockCount());
        std::uint64_t largest = 0;
        for (uint32_t block = 0; block < blocks; ++block) {
            std::uint8_t header[64] = {};
            const auto bytes = static_cast<std::size_t>(
                std::min<std::uint64_t>(sizeof header, TIFFGetStrileByteCount(m_tiff.get(), block)));
            if (m_input->Seek(TIFFGetStrileOffset(m_tiff.get(), block)) && ReadFully(header, bytes))
                largest = std::max(largest, LzmaDictionaryBytes(header, bytes));
        }
        m_input->Seek(m_position);
        return largest;
    }

    // Refused before any work: more strips or tiles than their codec may
    // have (kMostBlocks, kMostCodecBlocks).
    void CheckBlockCount() const {
        const std::uint16_t compression = CompressionOf(m_tiff.get());
        const std::uint64_t most = StartsADecoderPerBlock(compression) ? kMostCodecBlocks : kMostBlocks;
        const std::uint64_t blocks = BlockCount();
        if (blocks <= most)
            return;
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        const std::string kind = compression == COMPRESSION_NONE ? "uncompressed " : codec ? codec->name + std::string(" ") : "";
        throw ConversionError("picture too large (a TIFF in " + std::to_string(blocks) + " " + kind +
                              (TIFFIsTiled(m_tiff.get()) ? "tiles" : "strips") + ", more than " +
                              std::to_string(most) + ")");
    }

    // What libtiff holds besides the reader's own buffers: the compressed
    // bytes of one block, read whole (no more than the file holds), and
    // for the codecs that decode a whole block whatever is asked of them,
    // their copies of it: WebP's decoded block and lossless libwebp's
    // 4 bytes a pixel; LERC's decoded block, its mask of alpha and, when
    // deflate or ZSTD packs it, its unpacked stream; JBIG's plane in
    // jbigkit; the largest dictionary liblzma takes for a block.
    std::uint64_t CodecBytes() {
        std::uint64_t packed = 0;
        const uint32_t blocks = static_cast<uint32_t>(BlockCount());
        for (uint32_t block = 0; block < blocks; ++block)
            packed = std::max(packed, TIFFGetStrileByteCount(m_tiff.get(), block));
        if (m_input->Size() != 0)
            packed = std::min(packed, m_input->Size());
        const std::uint64_t block = BlockBytes();
        switch (CompressionOf(m_tiff.get())) {
        case COMPRESSION_WEBP:
            return packed + block + (AnyLosslessWebp() ? Times(BlockPixels(), 4) : 0);
        case COMPRESSION_LERC: {
            int packing = LERC_ADD_COMPRESSION_NONE;
            TIFFGetField(m_tiff.get(), TIFFTAG_LERC_ADD_COMPRESSION, &packing);
            return packed + Times(block, packing == LERC_ADD_COMPRESSION_NONE ? 1 : 2) +
                   (HasUnassociatedAlpha() ? BlockPixels() : 0);
        }
        case COMPRESSION_JBIG:
            return packed + block;
        case COMPRESSION_LZMA:
            return packed + LargestLzmaDictionary();
        default:
            return packed;
        }
    }

    std::uint64_t BandBytes(std::uint64_t rows, std::uint64_t bytesPerPixel) const {
        return Times(Times(rows, std::uint64_t(m_width)), bytesPerPixel);
    }
    std::uint64_t MostBandBytes(std::uint64_t rows, std::uint64_t bytesPerPixel) const {
        return rows == 1 && bytesPerPixel <= sizeof(Rgb) ? std::max(kMostBufferBytes, PixelRowBytes())
                                                          : kMostBufferBytes;
    }
    void CheckBand(std::uint64_t rows, std::uint64_t bytesPerPixel, const char* what) const {
        CheckBytes(BandBytes(rows, bytesPerPixel), what, MostBandBytes(rows, bytesPerPixel));
    }
    void TakeBand(std::uint64_t rows, std::uint64_t bytesPerPixel, const char* what) {
        m_bandRows = static_cast<std::int32_t>(rows);
        TakeBuffer(m_band, BandBytes(rows, bytesPerPixel), what, MostBandBytes(rows, bytesPerPixel));
    }

    // Rows of the band that fit kBandBytes, at least one, at most `most`.
    std::uint64_t BandRows(std::uint64_t most) const {
        return std::clamp<std::uint64_t>(kBandBytes / PixelRowBytes(), 1, std::max<std::uint64_t>(most, 1));
    }

    // The strip's or tile's size by the header's own fields, and libtiff's.
    void CheckBlock(std::uint64_t blockWidth, std::uint64_t blockRows, std::uint64_t libtiffBytes, const char* what) {
        CheckBytes(Times(BytesOfBits(Times(blockWidth, m_bitsPerPixel)), blockRows), what);
        CheckBytes(libtiffBytes, what);
    }

    void ReadBand(std::int32_t y) {
        m_errorReported = false;
        CheckJpegScans(y, std::min(m_bandRows, m_height - y));
        switch (m_path) {
        case Path::RgbaImage:
            return ReadRgbaBand(y - y % m_bandRows);
        case Path::Tiles:
            return ReadTileBand(static_cast<std::int32_t>(static_cast<uint32_t>(y) / m_tileHeight * m_tileHeight));
        case Path::WholeStrips:
            return ReadStripBand(y);
        case Path::Scanlines:
            return ReadScanlineBand(y);
        }
    }

    // Every JPEG strip or tile of rows top ... top + rows - 1, in every
    // plane, before libjpeg starts on any of them; each block once.
    void CheckJpegScans(std::int32_t top, std::int32_t rows) {
        if (CompressionOf(m_tiff.get()) != COMPRESSION_JPEG)
            return;
        if (m_jpegChecked.empty())
            m_jpegChecked.assign(static_cast<std::size_t>(BlockCount()), false);
        uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        const bool tiled = TIFFIsTiled(m_tiff.get());
        uint32_t stepX = static_cast<uint32_t>(m_width), stepY = 0;
        if (tiled) {
            TIFFGetField(m_tiff.get(), TIFFTAG_TILEWIDTH, &stepX);
            TIFFGetField(m_tiff.get(), TIFFTAG_TILELENGTH, &stepY);
        } else {
            TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ROWSPERSTRIP, &stepY);
        }
        stepX = std::max<uint32_t>(stepX, 1);
        stepY = std::clamp<uint32_t>(stepY, 1, static_cast<uint32_t>(m_height));
        const auto last = static_cast<uint32_t>(top + rows - 1);
        for (uint16_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = static_cast<uint32_t>(top) / stepY * stepY; y <= last; y += stepY)
                for (uint32_t x = 0; x < static_cast<uint32_t>(m_width); x += stepX)
                    CheckJpegBlock(tiled ? TIFFComputeTile(m_tiff.get(), x, y, 0, plane)
                                         : TIFFComputeStrip(m_tiff.get(), y, plane));
    }

    // A block at the same bytes as the one checked last is not read again.
    void CheckJpegBlock(uint32_t block) {
        if (block >= m_jpegChecked.size() || m_jpegChecked[block])
            return;
        const std::pair<std::uint64_t, std::uint64_t> bytes{TIFFGetStrileOffset(m_tiff.get(), block),
                                                            TIFFGetStrileByteCount(m_tiff.get(), block)};
        if (bytes == m_jpegLastChecked) {
            m_jpegChecked[block] = true;
            return;
        }
        const JpegScans scans = ScansOfJpegBlock(block);
        m_input->Seek(m_position);
        if (scans == JpegScans::Several)
            throw ConversionError("cannot decode (TIFF with JPEG data in several scans, as progressive JPEG has; "
                                  "a TIFF strip or tile takes one)");
        if (scans == JpegScans::Unreadable)
            throw ConversionError("cannot decode (TIFF: JPEG data damaged or cut short)");
        m_jpegChecked[block] = true;
        m_jpegLastChecked = bytes;
    }

    // The block's markers, read from the file up to its first scan: its
    // first bytes in one read (a header's usual size), the rest as needed.
    JpegScans ScansOfJpegBlock(uint32_t block) {
        const std::uint64_t start = TIFFGetStrileOffset(m_tiff.get(), block);
        const std::uint64_t end = start + TIFFGetStrileByteCount(m_tiff.get(), block);
        std::uint8_t first[1024];
        const std::size_t firstBytes = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, end - start));
        if (!m_input->Seek(start) || !ReadFully(first, firstBytes))
            return JpegScans::Unreadable;
        const auto readAt = [&](std::uint64_t at, std::uint8_t* into, std::size_t bytes) {
            if (at + bytes > end)
                return false;
            if (at + bytes <= start + firstBytes) {
                std::memcpy(into, first + (at - start), bytes);
                return true;
            }
            return m_input->Seek(at) && ReadFully(into, bytes);
        };
        std::uint8_t head[6] = {};
        if (!readAt(start, head, 2) || head[0] != 0xFF || head[1] != 0xD8)
            return JpegScans::Unreadable;
        std::uint64_t at = start + 2;
        unsigned components = 0;
        bool progressive = false;
        for (int segment = 0; segment < kMostJpegSegments; ++segment) {
            if (!readAt(at, head, 4) || head[0] != 0xFF)
                return JpegScans::Unreadable;
            if (head[1] == 0xFF) {  // a fill byte before the marker
                at += 1;
                continue;
            }
            const std::uint8_t marker = head[1];
            const unsigned length = unsigned{head[2]} << 8 | head[3];
            if (IsJpegFrame(marker)) {
                if (!readAt(at + 4, head, 6))
                    return JpegScans::Unreadable;
                components = head[5];
                progressive = IsProgressiveJpegFrame(marker);
            } else if (marker == 0xDA) {
                if (components == 0 || !readAt(at + 4, head, 1))
                    return JpegScans::Unreadable;
                return progressive || head[0] < components ? JpegScans::Several : JpegScans::One;
            }
            at += 2 + length;
        }
        return JpegScans::Unreadable;
    }

    bool ReadFully(std::uint8_t* into, std::size_t bytes) {
        std::size_t got = 0;
        while (got < bytes) {
            const std::size_t n = m_input->Read(into + got, bytes - got);
            if (n == 0)
                return false;
            got += n;
        }
        return true;
    }

    // Bands of one strip's height (one tile's for a tiled file): libtiff
    // decodes a strip at a time in this path anyway.
    void StartRgbaImage() {
        char message[1024] = {};
        TakeAlphaAsAssociated();
        TakeLabAsDisplayRelative();
        if (!TIFFRGBAImageOK(m_tiff.get(), message) || !TIFFRGBAImageBegin(&m_rgba, m_tiff.get(), 1, message))
            throw ConversionError(std::string("cannot decode (TIFF: ") + message + ")");
        m_rgbaStarted = true;
        m_path = Path::RgbaImage;
        // Rows as stored: the picture's orientation is turned upright later.
        m_rgba.orientation = ORIENTATION_TOPLEFT;
        m_rgba.req_orientation = ORIENTATION_TOPLEFT;
        uint32_t bandRows = 0;
        if (TIFFIsTiled(m_tiff.get())) {
            uint32_t tileWidth = 0;
            TIFFGetField(m_tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(m_tiff.get(), TIFFTAG_TILELENGTH, &bandRows);
            CheckBlock(tileWidth, bandRows, TIFFTileSize64(m_tiff.get()), "tile");
        } else {
            TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ROWSPERSTRIP, &bandRows);
            CheckBlock(std::uint64_t(m_width), std::min<uint32_t>(bandRows, static_cast<uint32_t>(m_height)),
                       TIFFStripSize64(m_tiff.get()), "strip");
        }
        // ABGR words, each turned into its pixel in place.
        const uint32_t rows = std::clamp<uint32_t>(bandRows, 1, static_cast<uint32_t>(m_height));
        CheckBand(rows, sizeof(uint32_t), "band of rows");
        // TIFFRGBAImage decodes each block (of each plane) into a buffer of its own.
        uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        Reserve(BandBytes(rows, sizeof(uint32_t)) + Times(BlockBytes(), planar == PLANARCONFIG_SEPARATE ? samples : 1));
        TakeBand(rows, sizeof(uint32_t), "band of rows");
    }

    // TIFFRGBAImage multiplies unassociated alpha into the colour; told the
    // alpha is associated, it leaves the colour as stored, as the other
    // path does. Only the directory in memory changes.
    void TakeAlphaAsAssociated() {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (!TIFFGetField(m_tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &types) || count == 0 ||
            types[0] != EXTRASAMPLE_UNASSALPHA)
            return;
        std::vector<uint16_t> associated(types, types + count);
        associated[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(m_tiff.get(), TIFFTAG_EXTRASAMPLES, count, associated.data());
    }

    // TIFFRGBAImage takes L*a*b* relative to the file's white point (D50
    // when it names none) and shows the colour on a D65 display unadapted,
    // which tints white (L = 100) yellow. Taken relative to the display's
    // own white, white stays white; a file whose white point is D65 gives
    // what it gave. Only the directory in memory changes.
    void TakeLabAsDisplayRelative() {
        uint16_t photometric = 0;
        if (!TIFFGetField(m_tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_CIELAB)
            return;
        float d65[2] = {0.3127f, 0.3290f};
        TIFFSetField(m_tiff.get(), TIFFTAG_WHITEPOINT, d65);
    }

    void ReadRgbaBand(std::int32_t top) {
        m_bandTop = top;
        m_bandHeight = std::min(m_bandRows, m_height - top);
        m_rgba.row_offset = top;
        auto* bytes = reinterpret_cast<std::uint8_t*>(m_band.data());
        if (!TIFFRGBAImageGet(&m_rgba, reinterpret_cast<uint32_t*>(bytes), static_cast<uint32_t>(m_width),
                              static_cast<uint32_t>(m_bandHeight)) ||
            m_errorReported)
            throw Failure();
        // Pixel i is written over bytes 3i ... 3i + 2, after word i (4i ... 4i + 3) is read.
        const std::size_t count = Columns() * static_cast<std::size_t>(m_bandHeight);
        for (std::size_t i = 0; i < count; ++i) {
            uint32_t abgr = 0;
            std::memcpy(&abgr, bytes + 4 * i, 4);
            bytes[3 * i] = static_cast<std::uint8_t>(TIFFGetR(abgr));
            bytes[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(abgr));
            bytes[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(abgr));
        }
    }

    // One row of tiles is decoded at a time, into pixels of the picture's
    // width and the tiles' height.
    void StartTiles() {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(m_tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(m_tiff.get(), TIFFTAG_TILELENGTH, &tileHeight);
        // A tile may overhang the picture, but not by more than a tile's worth
        // of slack: a header cannot make us take memory the picture never uses.
        const std::uint64_t tilePixels = std::uint64_t{tileWidth} * tileHeight;
        const std::uint64_t picturePixels = std::uint64_t(m_width) * std::uint64_t(m_height);
        if (tileWidth == 0 || tileHeight == 0 || tilePixels > std::max<std::uint64_t>(4 * picturePixels, 1u << 20))
            throw ConversionError("cannot decode (TIFF tiles do not fit the picture)");
        m_path = Path::Tiles;
        m_tileWidth = tileWidth;
        m_tileHeight = tileHeight;
        const uint32_t bandRows = std::min<uint32_t>(tileHeight, static_cast<uint32_t>(m_height));
        CheckBlock(tileWidth, tileHeight, TIFFTileSize64(m_tiff.get()), "tile");
        CheckBand(bandRows, sizeof(Rgb), "row of tiles");
        Reserve(TIFFTileSize64(m_tiff.get()) + BandBytes(bandRows, sizeof(Rgb)));
        TakeBuffer(m_samples, TIFFTileSize64(m_tiff.get()), "tile");
        TakeBand(bandRows, sizeof(Rgb), "row of tiles");
    }

    void ReadTileBand(std::int32_t top) {
        m_bandTop = top;
        m_bandHeight = std::min(m_bandRows, m_height - top);
        const tmsize_t rowBytes = TIFFTileRowSize(m_tiff.get());
        for (uint32_t left = 0; left < static_cast<uint32_t>(m_width); left += m_tileWidth) {
            if (TIFFReadTile(m_tiff.get(), m_samples.data(), left, static_cast<uint32_t>(top), 0, 0) < 0 ||
                m_errorReported)
                throw Failure();
            const std::uint32_t count = std::min(m_tileWidth, static_cast<uint32_t>(m_width) - left);
            for (std::int32_t row = 0; row < m_bandHeight; ++row)
                m_converter->Convert(m_samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes),
                                     count, m_band.data() + static_cast<std::size_t>(row) * Columns() + left);
        }
    }

    // Whole strips when they are small or their rows short, else a row at
    // a time; a row that stores no more than its pixels is read into them.
    void StartStrips() {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_stripRows = std::clamp<uint32_t>(rowsPerStrip, 1, static_cast<uint32_t>(m_height));
        m_lineBytes = TIFFScanlineSize64(m_tiff.get());
        if (m_lineBytes == 0 || m_lineBytes > RowBytes())
            throw ConversionError("cannot decode (TIFF rows do not match their samples)");
        // The larger of libtiff's size and the header's own product.
        const std::uint64_t stripBytes = std::max(TIFFStripSize64(m_tiff.get()), Times(RowBytes(), m_stripRows));
        const std::uint64_t mostStripBytes = MostWholeStripBytes(stripBytes);
        if (mostStripBytes != 0) {
            m_path = Path::WholeStrips;
            CheckBand(BandRows(m_stripRows), sizeof(Rgb), "band of rows");
            CheckBytes(TIFFStripSize64(m_tiff.get()), "strip", mostStripBytes);
            Reserve(TIFFStripSize64(m_tiff.get()) + BandBytes(BandRows(m_stripRows), sizeof(Rgb)));
            TakeBuffer(m_samples, TIFFStripSize64(m_tiff.get()), "strip", mostStripBytes);
            return TakeBand(BandRows(m_stripRows), sizeof(Rgb), "band of rows");
        }
        m_path = Path::Scanlines;
        // Samples of up to 2 bytes, or of exactly 3, a pixel never reach
        // past the pixels written before them.
        CheckBand(BandRows(static_cast<std::uint64_t>(m_height)), sizeof(Rgb), "band of rows");
        const bool inPlace = m_lineBytes <= PixelRowBytes() && (m_bitsPerPixel <= 16 || m_bitsPerPixel == 24);
        if (!inPlace)
            CheckBytes(m_lineBytes, "row");
        Reserve((inPlace ? 0 : m_lineBytes) + BandBytes(BandRows(static_cast<std::uint64_t>(m_height)), sizeof(Rgb)));
        if (!inPlace)
            TakeBuffer(m_samples, m_lineBytes, "row");
        TakeBand(BandRows(static_cast<std::uint64_t>(m_height)), sizeof(Rgb), "band of rows");
    }

    // The bound for a strip decoded whole, 0 when it is to be read a row at
    // a time. A strip of short rows may take what its rows' pixels would
    // (no more than the picture held whole, within the pixel limit), as long
    // as libtiff's copy of every compressed strip stays small.
    std::uint64_t MostWholeStripBytes(std::uint64_t stripBytes) const {
        if (stripBytes == 0 || stripBytes <= kWholeStripBytes || !DecodesRows(CompressionOf(m_tiff.get())))
            return stripBytes == 0 ? 0 : kMostBufferBytes;
        if (m_lineBytes > kShortRowBytes)
            return 0;
        if (stripBytes <= kMostBufferBytes)
            return kMostBufferBytes;
        const std::uint64_t pixelBytes = Times(PixelRowBytes(), m_stripRows);
        if (stripBytes > pixelBytes)
            return 0;
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(m_tiff.get()); ++strip)
            if (TIFFGetStrileByteCount(m_tiff.get(), strip) > kMostPackedStripBytes)
                return 0;
        return pixelBytes;
    }

    void ReadStripBand(std::int32_t top) {
        const uint32_t strip = static_cast<uint32_t>(top) / m_stripRows;
        const std::int32_t stripTop = static_cast<std::int32_t>(strip * m_stripRows);
        const std::int32_t stripHeight = std::min(static_cast<std::int32_t>(m_stripRows), m_height - stripTop);
        if (strip != m_stripInBuffer) {
            m_stripInBuffer = kNoStrip;
            const tmsize_t got = TIFFReadEncodedStrip(m_tiff.get(), strip, m_samples.data(),
                                                      static_cast<tmsize_t>(m_samples.size()));
            if (got < 0 || m_errorReported ||
                static_cast<std::uint64_t>(got) < m_lineBytes * static_cast<std::uint64_t>(stripHeight))
                throw Failure();
            m_stripInBuffer = strip;
        }
        m_bandTop = top;
        m_bandHeight = std::min(m_bandRows, stripTop + stripHeight - top);
        // Rows without padding bits are one run of samples, converted at once.
        if (Times(std::uint64_t(m_width), m_bitsPerPixel) == m_lineBytes * 8)
            return m_converter->Convert(m_samples.data() + static_cast<std::size_t>(top - stripTop) * m_lineBytes,
                                        static_cast<std::uint32_t>(Columns() * static_cast<std::size_t>(m_bandHeight)),
                                        m_band.data());
        for (std::int32_t row = 0; row < m_bandHeight; ++row)
            m_converter->Convert(m_samples.data() + static_cast<std::size_t>(top - stripTop + row) * m_lineBytes,
                                 static_cast<std::uint32_t>(m_width), m_band.data() + static_cast<std::size_t>(row) * Columns());
    }

    // libtiff reads strips front to back: rows come in order.
    void ReadScanlineBand(std::int32_t top) {
        m_bandTop = top;
        m_bandHeight = std::min(m_bandRows, m_height - top);
        for (std::int32_t row = 0; row < m_bandHeight; ++row) {
            Rgb* pixels = m_band.data() + static_cast<std::size_t>(row) * Columns();
            // In place, the samples end where the pixels end, so each pixel is
            // written over samples already converted.
            std::uint8_t* samples = m_samples.empty()
                                        ? reinterpret_cast<std::uint8_t*>(pixels) + PixelRowBytes() - m_lineBytes
                                        : m_samples.data();
            if (TIFFReadScanline(m_tiff.get(), samples, static_cast<uint32_t>(top + row), 0) < 0 || m_errorReported)
                throw Failure();
            m_converter->Convert(samples, static_cast<std::uint32_t>(m_width), pixels);
        }
    }

    // The first page's own tag; libtiff drops a value outside 1 ... 8 while
    // reading the directory, which leaves it absent here.
    Orientation OrientationTag() const {
        uint16_t value = ORIENTATION_TOPLEFT;
        if (!TIFFGetField(m_tiff.get(), TIFFTAG_ORIENTATION, &value))
            return Orientation::Normal;
        return OrientationFromTag(value);
    }

    ConversionError Failure() const {
        if (m_overLimit)
            return ConversionError("picture too large (TIFF: " + m_error + ")");
        return ConversionError("cannot decode (TIFF: " + (m_error.empty() ? std::string("unreadable") : m_error) + ")");
    }

    static void Record(std::string& into, const char* format, va_list arguments) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        try {
            into = text;
            // A whole strip read before any row names row -1, unsigned; a
            // codec without words of its own leaves the text ending in ": ".
            const std::string::size_type noRow = into.find(" at scanline 4294967295");
            if (noRow != std::string::npos)
                into.erase(noRow, std::strlen(" at scanline 4294967295"));
            if (into.size() >= 2 && into.compare(into.size() - 2, 2, ": ") == 0)
                into += "damaged or cut short";
        } catch (...) {
        }
    }
    static int OnError(TIFF*, void* self, const char*, const char* format, va_list arguments) {
        auto* reader = static_cast<TiffPictureReader*>(self);
        reader->m_errorReported = true;
        // libtiff refusing an allocation past the open options' bound.
        reader->m_overLimit = std::strstr(format, "limit defined in open options") != nullptr;
        Record(reader->m_error, format, arguments);
        return 1;
    }
    // libjpeg only warns of JPEG data that ends before its rows do ("Premature
    // end of JPEG file", or "... premature end of data segment" at a marker),
    // and fills them with grey: a cut file, refused as such.
    static int OnWarning(TIFF*, void* self, const char* module, const char* format, va_list arguments) {
        if (!module || std::strcmp(module, "JPEGLib") != 0)
            return 1;
        auto* reader = static_cast<TiffPictureReader*>(self);
        std::string text;
        Record(text, format, arguments);
        if (text.find("remature end of") != std::string::npos) {
            reader->m_errorReported = true;
            Keep(reader->m_error, "JPEG data cut short");
        }
        return 1;
    }

    static tmsize_t OnRead(thandle_t self, void* buffer, tmsize_t bytes) {
        auto* reader = static_cast<TiffPictureReader*>(self);
        if (bytes <= 0)
            return 0;
        std::size_t got = 0;
        try {
            while (got < static_cast<std::size_t>(bytes)) {
                const std::size_t n =
                    reader->m_input->Read(static_cast<std::uint8_t*>(buffer) + got, static_cast<std::size_t>(bytes) - got);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (const std::exception& e) {
            Keep(reader->m_error, e.what());
            reader->m_errorReported = true;
        }
        reader->m_position += got;
        return static_cast<tmsize_t>(got);
    }
    static tmsize_t OnWrite(thandle_t, void*, tmsize_t) { return 0; }
    // Offsets wrap as libtiff's unsigned arithmetic expects.
    static toff_t OnSeek(thandle_t self, toff_t offset, int whence) {
        auto* reader = static_cast<TiffPictureReader*>(self);
        toff_t target = offset;
        if (whence == SEEK_CUR)
            target = reader->m_position + offset;
        else if (whence == SEEK_END)
            target = reader->m_input->Size() + offset;
        try {
            if (!reader->m_input->Seek(target))
                return static_cast<toff_t>(-1);
        } catch (const std::exception& e) {
            Keep(reader->m_error, e.what());
            reader->m_errorReported = true;
            return static_cast<toff_t>(-1);
        }
        reader->m_position = target;
        return target;
    }
    static int OnClose(thandle_t) { return 0; }
    static toff_t OnSize(thandle_t self) { return static_cast<TiffPictureReader*>(self)->m_input->Size(); }
    static int OnMap(thandle_t, void**, toff_t*) { return 0; }
    static void OnUnmap(thandle_t, void*, toff_t) {}

    static void Keep(std::string& into, const char* text) {
        try {
            into = text;
        } catch (...) {
        }
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    std::uint64_t m_position = 0;
    std::string m_error;
    bool m_errorReported = false;
    bool m_overLimit = false;
    std::unique_ptr<TIFF, TiffCloser> m_tiff;
    std::int64_t m_fullWidth = 0;
    std::int64_t m_fullHeight = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    Orientation m_orientation = Orientation::Normal;
    SampleFormat m_format;
    std::unique_ptr<SampleConverter> m_converter;
    std::uint64_t m_bitsPerPixel = 0;
    Path m_path = Path::Scanlines;
    // Before the buffers it covers, so it is given back after they are freed.
    MemoryBudget::Grant m_grant;
    // A tile, a strip or a row of samples as libtiff decodes it.
    std::vector<std::uint8_t> m_samples;
    std::uint64_t m_lineBytes = 0;
    static constexpr uint32_t kNoStrip = std::numeric_limits<uint32_t>::max();
    uint32_t m_stripInBuffer = kNoStrip;
    uint32_t m_stripRows = 0;
    uint32_t m_tileWidth = 0;
    uint32_t m_tileHeight = 0;
    // The band of rows decoded last: m_bandHeight rows from m_bandTop, room
    // for m_bandRows.
    std::vector<Rgb> m_band;
    std::int32_t m_bandRows = 0;
    std::int32_t m_bandTop = 0;
    std::int32_t m_bandHeight = 0;
    TIFFRGBAImage m_rgba{};
    bool m_rgbaStarted = false;
    // The JPEG strips or tiles whose markers have been read.
    std::vector<bool> m_jpegChecked;
    std::pair<std::uint64_t, std::uint64_t> m_jpegLastChecked{0, 0};
};

}  // namespace


std::unique_ptr<PictureReader> OpenTiffPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<TiffPictureReader>(std::move(input), limits.Budget());
    CheckPictureSize(reader->FullWidth(), reader->FullHeight(), limits.maxPixels);
    reader->AcceptSize();
    return reader;
}

}  // namespace zelvane
