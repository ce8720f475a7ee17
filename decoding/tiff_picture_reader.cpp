#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "picture_formats.h"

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

// libtiff reports errors through the handlers below, which only record the
// text, and by return values, which every call checks; no C++ exception
// crosses its C frames.
// libtiff decodes a strip or tile whole on the tile and TIFFRGBAImage
// paths, and we keep a band of their height: a header claiming huge strips
// or tiles is refused before either buffer is taken.
constexpr std::uint64_t kMostBandBytes = 256ull * 1024 * 1024;

void CheckBandBytes(std::uint64_t bytes, const char* what) {
    if (bytes > kMostBandBytes)
        throw ConversionError("picture too large (a TIFF " + std::string(what) + " of " +
                              std::to_string(bytes / (1024 * 1024)) + " MB is more than " +
                              std::to_string(kMostBandBytes / (1024 * 1024)) + " MB)");
}

class TiffPictureReader final : public PictureReader, public RowSource {
public:
    explicit TiffPictureReader(std::unique_ptr<InputStream> input) : m_input(std::move(input)) {
        std::unique_ptr<TIFFOpenOptions, OpenOptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options)
            throw ConversionError("cannot decode (out of memory)");
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, this);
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

    // Called once the size has passed the limit.
    void AcceptSize() {
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        if (m_fullWidth > kMost || m_fullHeight > kMost)
            throw ConversionError("picture too large (" + std::to_string(m_fullWidth) + "x" +
                                  std::to_string(m_fullHeight) + ")");
        m_width = static_cast<std::int32_t>(m_fullWidth);
        m_height = static_cast<std::int32_t>(m_fullHeight);
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        m_format = SampleFormatOf(m_tiff.get());
        if (m_format.layout == Layout::ByRgbaImage)
            StartRgbaImage();
        else if (TIFFIsTiled(m_tiff.get()))
            StartTiles();
        else
            m_samples.resize(static_cast<std::size_t>(CheckedSize(TIFFScanlineSize(m_tiff.get()))));
        if (m_format.layout != Layout::ByRgbaImage)
            m_converter = std::make_unique<SampleConverter>(m_tiff.get(), m_format);
        return *this;
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (m_format.layout == Layout::ByRgbaImage)
            return CopyRgbaRow(y, pixels);
        if (m_tileWidth != 0)
            return CopyTileRow(y, pixels);
        m_errorReported = false;
        if (TIFFReadScanline(m_tiff.get(), m_samples.data(), static_cast<uint32_t>(y), 0) < 0 || m_errorReported)
            throw Failure();
        m_converter->Convert(m_samples.data(), static_cast<std::uint32_t>(m_width), pixels);
    }

private:
    // Bands of one strip's height (one tile's for a tiled file): libtiff
    // decodes a strip at a time in this path anyway.
    void StartRgbaImage() {
        char message[1024] = {};
        TakeAlphaAsAssociated();
        if (!TIFFRGBAImageOK(m_tiff.get(), message) || !TIFFRGBAImageBegin(&m_rgba, m_tiff.get(), 1, message))
            throw ConversionError(std::string("cannot decode (TIFF: ") + message + ")");
        m_rgbaStarted = true;
        // Rows as stored: the picture's orientation is turned upright later.
        m_rgba.orientation = ORIENTATION_TOPLEFT;
        m_rgba.req_orientation = ORIENTATION_TOPLEFT;
        uint32_t bandRows = 0;
        if (TIFFIsTiled(m_tiff.get()))
            TIFFGetField(m_tiff.get(), TIFFTAG_TILELENGTH, &bandRows);
        else
            TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ROWSPERSTRIP, &bandRows);
        m_bandRows = static_cast<std::int32_t>(std::clamp<uint32_t>(bandRows, 1, static_cast<uint32_t>(m_height)));
        CheckBandBytes(TIFFIsTiled(m_tiff.get()) ? TIFFTileSize64(m_tiff.get()) : TIFFStripSize64(m_tiff.get()),
                       TIFFIsTiled(m_tiff.get()) ? "tile" : "strip");
        CheckBandBytes(std::uint64_t(m_width) * std::uint64_t(m_bandRows) * 4, "band of rows");
        m_rgbaBand.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_bandRows));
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

    void CopyRgbaRow(std::int32_t y, Rgb* pixels) {
        if (y >= m_bandTop + m_bandHeight) {
            m_bandTop = y - y % m_bandRows;
            m_bandHeight = std::min(m_bandRows, m_height - m_bandTop);
            m_rgba.row_offset = m_bandTop;
            m_errorReported = false;
            if (!TIFFRGBAImageGet(&m_rgba, m_rgbaBand.data(), static_cast<uint32_t>(m_width),
                                  static_cast<uint32_t>(m_bandHeight)) ||
                m_errorReported)
                throw Failure();
        }
        const uint32_t* abgr = m_rgbaBand.data() + static_cast<std::size_t>(y - m_bandTop) * m_width;
        for (std::int32_t x = 0; x < m_width; ++x)
            pixels[x] = {static_cast<std::uint8_t>(TIFFGetR(abgr[x])), static_cast<std::uint8_t>(TIFFGetG(abgr[x])),
                         static_cast<std::uint8_t>(TIFFGetB(abgr[x]))};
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
        m_tileWidth = tileWidth;
        m_bandRows = static_cast<std::int32_t>(std::min<uint32_t>(tileHeight, static_cast<uint32_t>(m_height)));
        m_tileHeight = tileHeight;
        CheckBandBytes(TIFFTileSize64(m_tiff.get()), "tile");
        CheckBandBytes(std::uint64_t(m_width) * std::uint64_t(m_bandRows) * sizeof(Rgb), "row of tiles");
        m_samples.resize(static_cast<std::size_t>(CheckedSize(TIFFTileSize(m_tiff.get()))));
        m_tileBand.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_bandRows));
    }

    void CopyTileRow(std::int32_t y, Rgb* pixels) {
        if (y >= m_bandTop + m_bandHeight)
            ReadTileBand(static_cast<std::int32_t>(static_cast<uint32_t>(y) / m_tileHeight * m_tileHeight));
        std::copy_n(m_tileBand.data() + static_cast<std::size_t>(y - m_bandTop) * m_width, m_width, pixels);
    }

    void ReadTileBand(std::int32_t top) {
        m_bandTop = top;
        m_bandHeight = std::min(m_bandRows, m_height - top);
        const tmsize_t rowBytes = TIFFTileRowSize(m_tiff.get());
        for (uint32_t left = 0; left < static_cast<uint32_t>(m_width); left += m_tileWidth) {
            m_errorReported = false;
            if (TIFFReadTile(m_tiff.get(), m_samples.data(), left, static_cast<uint32_t>(top), 0, 0) < 0 ||
                m_errorReported)
                throw Failure();
            const std::uint32_t count = std::min(m_tileWidth, static_cast<uint32_t>(m_width) - left);
            for (std::int32_t row = 0; row < m_bandHeight; ++row)
                m_converter->Convert(m_samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes),
                                     count, m_tileBand.data() + static_cast<std::size_t>(row) * m_width + left);
        }
    }

    tmsize_t CheckedSize(tmsize_t bytes) const {
        if (bytes <= 0)
            throw Failure();
        return bytes;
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
        return ConversionError("cannot decode (TIFF: " + (m_error.empty() ? std::string("unreadable") : m_error) + ")");
    }

    static void Record(std::string& into, const char* format, va_list arguments) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        try {
            into = text;
        } catch (...) {
        }
    }
    static int OnError(TIFF*, void* self, const char*, const char* format, va_list arguments) {
        auto* reader = static_cast<TiffPictureReader*>(self);
        reader->m_errorReported = true;
        Record(reader->m_error, format, arguments);
        return 1;
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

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
    std::uint64_t m_position = 0;
    std::string m_error;
    bool m_errorReported = false;
    std::unique_ptr<TIFF, TiffCloser> m_tiff;
    std::int64_t m_fullWidth = 0;
    std::int64_t m_fullHeight = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    Orientation m_orientation = Orientation::Normal;
    SampleFormat m_format;
    std::unique_ptr<SampleConverter> m_converter;
    std::vector<std::uint8_t> m_samples;
    // The band of rows decoded last, by tile or by TIFFRGBAImage.
    std::int32_t m_bandRows = 0;
    std::int32_t m_bandTop = 0;
    std::int32_t m_bandHeight = 0;
    uint32_t m_tileWidth = 0;
    uint32_t m_tileHeight = 0;
    std::vector<Rgb> m_tileBand;
    TIFFRGBAImage m_rgba{};
    bool m_rgbaStarted = false;
    std::vector<uint32_t> m_rgbaBand;
};

}  // namespace

std::unique_ptr<PictureReader> OpenTiffPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<TiffPictureReader>(std::move(input));
    CheckPictureSize(reader->FullWidth(), reader->FullHeight(), limits.maxPixels);
    reader->AcceptSize();
    return reader;
}

}  // namespace zelvane
