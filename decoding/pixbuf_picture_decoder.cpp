#include "pixbuf_picture_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

namespace {

constexpr std::size_t kChunkBytes = 16384;

// GdkPixbuf holds the whole picture, four bytes a pixel at most.
constexpr std::int64_t kMostPixbufBytes = 256LL * 1024 * 1024;

bool PixbufTooLarge(std::int64_t width, std::int64_t height) { return width * height * 4 > kMostPixbufBytes; }

void CheckPixbufBytes(std::int64_t width, std::int64_t height) {
    if (PixbufTooLarge(width, height))
        throw ConversionError("picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                              " needs more than " + std::to_string(kMostPixbufBytes / (1024 * 1024)) +
                              " MB in this format)");
}

struct GErrorOwner {
    GError* error = nullptr;
    ~GErrorOwner() {
        if (error)
            g_error_free(error);
    }
    std::string Text() const { return error && error->message ? error->message : "unknown error"; }
};

class PixbufPictureReader final : public PictureReader, public RowSource {
public:
    // A file of this format holds at most mostPixelsPerByte pixels a byte.
    PixbufPictureReader(std::unique_ptr<InputStream> input, GdkPixbufLoader* loader, const DecodeLimits& limits,
                        std::int64_t mostPixelsPerByte)
        : m_input(std::move(input)),
          m_loader(loader),
          m_maxPixels(limits.maxPixels),
          m_mostPixelsPerByte(mostPixelsPerByte),
          m_budget(limits.Budget()) {
        g_signal_connect(m_loader, "size-prepared", G_CALLBACK(OnSizePrepared), this);
    }
    ~PixbufPictureReader() override {
        if (!m_closed)
            gdk_pixbuf_loader_close(m_loader, nullptr);
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
        g_object_unref(m_loader);
    }
    PixbufPictureReader(const PixbufPictureReader&) = delete;
    PixbufPictureReader& operator=(const PixbufPictureReader&) = delete;

    // Feeds the loader until it has told the picture's size.
    void ReadHeader() {
        while (!m_sizeKnown && !m_closed)
            FeedChunk();
        if (!m_sizeKnown)
            throw ConversionError("cannot decode (no picture size found)");
        ReadOrientation();
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        while (!m_closed)
            FeedChunk();
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(m_loader);
        if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
            gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_n_channels(pixbuf) < 3)
            throw ConversionError("cannot decode (the loader gave no 8-bit RGB picture)");
        m_pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
        m_rows = gdk_pixbuf_read_pixels(m_pixbuf);
        m_stride = gdk_pixbuf_get_rowstride(m_pixbuf);
        m_channels = gdk_pixbuf_get_n_channels(m_pixbuf);
        return *this;
    }

    std::int32_t Width() const override { return m_pixbuf ? gdk_pixbuf_get_width(m_pixbuf) : 0; }
    std::int32_t Height() const override { return m_pixbuf ? gdk_pixbuf_get_height(m_pixbuf) : 0; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        const guint8* in = m_rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride);
        const std::int32_t width = Width();
        static_assert(sizeof(Rgb) == 3, "a 3-channel row is already Rgb pixels");
        if (m_channels == 3) {
            std::memcpy(pixels, in, static_cast<std::size_t>(width) * 3);
            return;
        }
        for (std::int32_t x = 0; x < width; ++x, in += m_channels)
            pixels[x] = {in[0], in[1], in[2]};
    }

private:
    // A loader notes the orientation on the pixbuf it makes, which may be
    // only once it has every byte: the size rule needs it before decoding,
    // and this fallback decodes the whole picture in any case.
    void ReadOrientation() {
        while (!gdk_pixbuf_loader_get_pixbuf(m_loader) && !m_closed)
            FeedChunk();
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(m_loader);
        const gchar* tag = pixbuf ? gdk_pixbuf_get_option(pixbuf, "orientation") : nullptr;
        const unsigned long value = tag ? std::strtoul(tag, nullptr, 10) : 0;
        m_orientation = value <= 8 ? OrientationFromTag(static_cast<std::uint32_t>(value)) : Orientation::Normal;
    }

    void FeedChunk() {
        guint8 chunk[kChunkBytes];
        const std::size_t n = m_input->Read(chunk, sizeof chunk);
        GErrorOwner failure;
        if (n == 0) {
            m_closed = true;
            const bool closed = gdk_pixbuf_loader_close(m_loader, &failure.error);
            CheckKnownSize();
            if (!closed)
                throw ConversionError("cannot decode (" + failure.Text() + ")");
            return;
        }
        const bool written = gdk_pixbuf_loader_write(m_loader, chunk, n, &failure.error);
        CheckKnownSize();
        if (!written)
            throw ConversionError("cannot decode (" + failure.Text() + ")");
    }

    void CheckKnownSize() const {
        if (m_refusal)
            std::rethrow_exception(m_refusal);
        if (!m_sizeKnown)
            return;
        CheckPictureSize(m_width, m_height, m_maxPixels);
        CheckPixbufBytes(m_width, m_height);
        if (!Backed(m_width, m_height))
            throw ConversionError("cannot decode (the file is too short for a " + std::to_string(m_width) + "x" +
                                  std::to_string(m_height) + " picture)");
    }

    // The claimed size is one the file's length could hold.
    bool Backed(std::int64_t width, std::int64_t height) const {
        const std::uint64_t bytes = m_input->Size();
        return bytes == 0 || static_cast<std::uint64_t>(width * height) <= bytes * static_cast<std::uint64_t>(m_mostPixelsPerByte);
    }

    // Asked for 0 x 0 (as gdk_pixbuf_get_file_info asks), the TGA and PNM
    // loaders stop before allocating; a 1 x 1 request they ignore, allocating
    // the whole claim (6.7 GB for an 18-byte TGA).
    static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer self) {
        auto* reader = static_cast<PixbufPictureReader*>(self);
        reader->m_width = width;
        reader->m_height = height;
        reader->m_sizeKnown = width > 0 && height > 0;
        if (std::int64_t{width} * height > reader->m_maxPixels || PixbufTooLarge(width, height) ||
            !reader->Backed(width, height))
            gdk_pixbuf_loader_set_size(loader, 0, 0);
        else if (reader->m_sizeKnown)
            reader->TakePictureMemory(loader);
    }

    // Before the loader allocates the picture; a refusal cannot leave
    // through GLib's frames, so it waits for CheckKnownSize.
    void TakePictureMemory(GdkPixbufLoader* loader) {
        m_picture.Release();
        try {
            m_picture = m_budget.Take(static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height) * 4,
                                      "a " + std::to_string(m_width) + "x" + std::to_string(m_height) + " picture");
        } catch (...) {
            m_refusal = std::current_exception();
            gdk_pixbuf_loader_set_size(loader, 0, 0);
        }
    }

    std::unique_ptr<InputStream> m_input;
    GdkPixbufLoader* m_loader;
    std::int64_t m_maxPixels;
    std::int64_t m_mostPixelsPerByte;
    MemoryBudget& m_budget;
    MemoryBudget::Grant m_picture;  // the whole picture GdkPixbuf holds
    std::exception_ptr m_refusal;
    GdkPixbuf* m_pixbuf = nullptr;
    const guint8* m_rows = nullptr;
    int m_stride = 0;
    int m_channels = 3;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_sizeKnown = false;
    bool m_closed = false;
    Orientation m_orientation = Orientation::Normal;
};

// The loader for the first bytes, told by the patterns GdkPixbuf's own
// loaders register; nullptr for any other. Only loaders that tell the size
// before they allocate the picture are taken: TGA and PNM, which honour the
// 0 x 0 request made for a refused one (OnSizePrepared), and ICO and ANI,
// whose pictures are at most 256 x 256. Left out: XPM and XBM, which
// decode the whole picture before telling any size (a 70-byte XPM took
// 2.7 GB), and the loaders not shown to honour the request (QTIF and ICNS,
// which nest other loaders; WebP, AVIF, HEIF, JPEG XL and JPEG 2000, which
// Debian packages apart). Choosing the loader here, not by GdkPixbuf's
// sniffing, also keeps a file shorter than its sniffing buffer from
// reaching a left-out loader, which it only picks when the input closes.
//
// Each with the most pixels a byte of its file can hold, so that a size
// claim the file's length cannot back is refused before the loader takes
// memory for it: 8 for 1-bit ICO and PNM rows, 64 for a TGA's runs (128
// pixels in a header byte and one value byte).
struct TakenFormat {
    const char* loader;
    std::int64_t mostPixelsPerByte;
};

std::optional<TakenFormat> TakenLoader(const std::uint8_t* magic, std::size_t got) {
    const char* name = PictureFormatName(magic, got);
    if (!name)
        return std::nullopt;
    if (std::strcmp(name, "ICO") == 0)
        return TakenFormat{"ico", 8};
    if (std::strcmp(name, "ANI") == 0)
        return TakenFormat{"ani", 8};
    if (std::strcmp(name, "PNM") == 0)
        return TakenFormat{"pnm", 8};
    if (std::strcmp(name, "TGA") == 0)
        return TakenFormat{"tga", 64};
    return std::nullopt;
}

// A PNM header: magic, then width, height and, but for the bitmaps (P1,
// P4), the largest value, separated by white space and "#" comments to the
// end of the line; one white space character, then the rows. Longer
// headers than this are refused.
constexpr std::size_t kMostPnmHeaderBytes = 65536;

class PnmHeaderReader {
public:
    explicit PnmHeaderReader(InputStream& input) : m_input(input) {}

    std::uint64_t Number() {
        int c = SkipSpace();
        if (c < '0' || c > '9')
            throw ConversionError("cannot decode (PNM header is damaged)");
        std::uint64_t value = 0;
        for (; c >= '0' && c <= '9'; c = Next())
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
        m_last = c;
        return value;
    }
    // Bytes read so far: after the last number, the one white space
    // character that ends the header.
    std::uint64_t HeaderBytes() const { return m_read; }
    // The character after the last number began a comment.
    bool EndedOnComment() const { return m_last == '#'; }

private:
    int Next() {
        if (m_read == kMostPnmHeaderBytes)
            throw ConversionError("cannot decode (PNM header of more than " + std::to_string(kMostPnmHeaderBytes) +
                                  " bytes)");
        std::uint8_t byte = 0;
        if (m_input.Read(&byte, 1) == 0)
            throw ConversionError("cannot decode (PNM header is cut short)");
        ++m_read;
        return byte;
    }
    int SkipSpace() {
        int c = m_last >= 0 ? m_last : Next();
        m_last = -1;
        for (;; c = Next()) {
            if (c == '#')
                while (c != '\n' && c != '\r')
                    c = Next();
            if (!std::isspace(c))
                return c;
        }
    }

    InputStream& m_input;
    std::uint64_t m_read = 0;
    int m_last = -1;
};

// Samples in a text PNM's pixels, counted up to `needed`: each digit of P1
// (its bits need no space between them), each number of P2 and P3.
// `inComment`: the header ended on a "#".
std::uint64_t CountTextSamples(InputStream& input, bool bits, std::uint64_t needed, bool inComment) {
    std::uint8_t block[65536];
    std::uint64_t count = 0;
    bool inNumber = false;
    while (count < needed) {
        const std::size_t n = input.Read(block, sizeof block);
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n && count < needed; ++i) {
            const int c = block[i];
            if (inComment || c == '#') {
                inComment = c != '\n' && c != '\r';
                inNumber = false;
                continue;
            }
            const bool digit = c >= '0' && c <= '9';
            if (digit && (bits || !inNumber))
                ++count;
            inNumber = digit;
        }
    }
    return count;
}

// GdkPixbuf's PNM loader shows the rows a cut file lacks as black: such a
// file is refused here, before the loader sees it, by its length (P4 to
// P6) or by the samples it holds (the text forms, P1 to P3). A size beyond
// maxPixels is refused first, with CheckPictureSize's words. The input is
// rewound.
void CheckPnmLength(InputStream& input, std::int64_t maxPixels) {
    std::uint8_t magic[2] = {};
    if (PeekStart(input, magic, sizeof magic) != 2 || magic[1] < '1' || magic[1] > '6' || input.Size() == 0)
        return;
    input.Read(magic, 2);
    const bool bits = magic[1] == '1' || magic[1] == '4';
    const bool text = magic[1] <= '3';
    PnmHeaderReader header(input);
    const std::uint64_t width = header.Number(), height = header.Number();
    const std::uint64_t largest = bits ? 1 : header.Number();
    if (width == 0 || height == 0 || largest == 0) {
        input.Rewind();
        return;  // the loader's own refusal
    }
    CheckPictureSize(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height), maxPixels);
    const std::uint64_t channels = magic[1] == '3' || magic[1] == '6' ? 3 : 1;
    bool backed = true;
    if (text) {
        const std::uint64_t needed = width * height * channels;
        backed = CountTextSamples(input, bits, needed, header.EndedOnComment()) == needed;
    } else {
        const std::uint64_t sampleBytes = largest > 255 ? 2 : 1;
        const std::uint64_t rowBytes = bits ? (width + 7) / 8 : width * sampleBytes * channels;
        backed = rowBytes * height <= input.Size() - std::min(input.Size(), header.HeaderBytes());
    }
    input.Rewind();
    if (!backed)
        throw ConversionError("cannot decode (the file is too short for a " + std::to_string(width) + "x" +
                              std::to_string(height) + " picture)");
}

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void QuietenPixbufLoaders() {
    static const bool done = [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                        G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        g_log_set_handler("GdkPixbuf", levels, DropMessage, nullptr);
        return true;
    }();
    (void)done;
}

std::unique_ptr<PictureReader> OpenPixbufPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    std::uint8_t magic[12] = {};
    const std::optional<TakenFormat> format = TakenLoader(magic, PeekStart(*input, magic, sizeof magic));
    if (!format)
        throw ConversionError("cannot decode (not a picture format this program reads)");
    if (std::strcmp(format->loader, "pnm") == 0)
        CheckPnmLength(*input, limits.maxPixels);
    GErrorOwner failure;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format->loader, &failure.error);
    if (!loader)
        throw ConversionError("cannot decode (" + failure.Text() + ")");
    auto reader = std::make_unique<PixbufPictureReader>(std::move(input), loader, limits, format->mostPixelsPerByte);
    reader->ReadHeader();
    return reader;
}

}  // namespace

PixbufPictureDecoder::PixbufPictureDecoder() { QuietenPixbufLoaders(); }

std::unique_ptr<PictureReader> PixbufPictureDecoder::Open(const std::filesystem::path& path,
                                                          const DecodeLimits& limits) {
    return OpenPixbufPicture(std::make_unique<FileInputStream>(path), limits);
}

std::unique_ptr<PictureReader> PixbufPictureDecoder::OpenMemory(const std::uint8_t* data, std::size_t size,
                                                                const DecodeLimits& limits) {
    return OpenPixbufPicture(std::make_unique<MemoryInputStream>(data, size), limits);
}

std::unique_ptr<PictureDecoder> CreatePlatformPictureDecoder() {
    return std::make_unique<StandardPictureDecoder>(std::make_unique<PixbufPictureDecoder>());
}

}  // namespace zelvane
