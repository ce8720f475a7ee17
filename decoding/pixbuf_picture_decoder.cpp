#include "pixbuf_picture_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <exception>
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
    PixbufPictureReader(std::unique_ptr<InputStream> input, GdkPixbufLoader* loader, const DecodeLimits& limits)
        : m_input(std::move(input)), m_loader(loader), m_maxPixels(limits.maxPixels), m_budget(limits.Budget()) {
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
        CheckLoaderFormat();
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
    }

    // The loader GdkPixbuf picked from the first bytes must be one for a
    // raster format.
    void CheckLoaderFormat() {
        if (m_formatChecked)
            return;
        GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(m_loader);
        if (!format)
            return;
        m_formatChecked = true;
        gchar* name = gdk_pixbuf_format_get_name(format);
        const std::string formatName = name ? name : "";
        g_free(name);
        if (!IsRasterFormat(formatName))
            throw ConversionError("cannot decode (not a picture format this program reads)");
    }

    static bool IsRasterFormat(const std::string& name) {
        static const char* const kRaster[] = {"ico", "ani", "tga", "pnm", "xpm", "xbm", "qtif", "icns",
                                              "webp", "avif", "heif", "jxl", "jpeg2000"};
        for (const char* raster : kRaster)
            if (name == raster)
                return true;
        return false;
    }

    // Loaders that scale while decoding then make only 1 x 1 of a refused picture.
    static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer self) {
        auto* reader = static_cast<PixbufPictureReader*>(self);
        reader->m_width = width;
        reader->m_height = height;
        reader->m_sizeKnown = width > 0 && height > 0;
        if (std::int64_t{width} * height > reader->m_maxPixels || PixbufTooLarge(width, height))
            gdk_pixbuf_loader_set_size(loader, 1, 1);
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
            gdk_pixbuf_loader_set_size(loader, 1, 1);
        }
    }

    std::unique_ptr<InputStream> m_input;
    GdkPixbufLoader* m_loader;
    std::int64_t m_maxPixels;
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
    bool m_formatChecked = false;
    Orientation m_orientation = Orientation::Normal;
};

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
    auto reader = std::make_unique<PixbufPictureReader>(std::move(input), gdk_pixbuf_loader_new(), limits);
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
