#include "format_readers.h"

#ifdef ZELVANE_HEIF

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace zelvane {

namespace {

// libheif's own limit on a side (its MAX_IMAGE_WIDTH and _HEIGHT), which
// also bounds a grid's tiles and an alpha plane: lowered to the pixel
// limit, never raised.
constexpr std::int64_t kLibheifMostSide = 32768;
// What decoding holds for each pixel, in samples of the coded depth: the
// codec's own frame and libheif's copy of it as planes, each up to three
// samples a pixel (4:4:4; 4:2:0 has 1.5), and the alpha plane's twice; then
// the interleaved 8-bit RGB libheif converts them to, which the rows are
// read from. The compressed image data is read whole as well.
constexpr std::uint64_t kCodedCopies = 2;
constexpr std::uint64_t kPlaneSamples = 3;
constexpr std::uint64_t kRgbBytes = 3;

ConversionError Failure(const std::string& cause) { return ConversionError("cannot decode (" + cause + ")"); }

std::string ErrorText(const heif_error& error) {
    if (error.code == heif_error_Memory_allocation_error)
        return "out of memory";
    const std::string message = error.message ? error.message : "";
    return message.empty() ? "damaged HEIF data" : "damaged HEIF data: " + message;
}

// libheif reads the boxes, then the image's data, through our stream: the
// file is never held whole.
struct StreamCursor {
    InputStream* input = nullptr;
    std::int64_t position = 0;
};

std::int64_t CursorPosition(void* userdata) { return static_cast<StreamCursor*>(userdata)->position; }

int CursorRead(void* data, std::size_t size, void* userdata) {
    auto& cursor = *static_cast<StreamCursor*>(userdata);
    auto* to = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = cursor.input->Read(to + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    cursor.position += static_cast<std::int64_t>(got);
    return got == size ? 0 : -1;
}

int CursorSeek(std::int64_t position, void* userdata) {
    auto& cursor = *static_cast<StreamCursor*>(userdata);
    if (position < 0 || !cursor.input->Seek(static_cast<std::uint64_t>(position)))
        return -1;
    cursor.position = position;
    return 0;
}

heif_reader_grow_status CursorWaitForSize(std::int64_t size, void* userdata) {
    const auto& cursor = *static_cast<StreamCursor*>(userdata);
    return size >= 0 && static_cast<std::uint64_t>(size) <= cursor.input->Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kStreamReader{1, CursorPosition, CursorRead, CursorSeek, CursorWaitForSize};

// HEIC or AVIF through libheif: the primary image, decoded whole (libheif
// gives no rows before the last, and a grid's tiles go into one picture),
// then converted to 8-bit RGB, from which the rows are handed out.
//
// The orientation: HEIF's irot and imir (and clap's crop) are part of the
// picture as the format defines it, not a hint as Exif is, and libheif
// 1.15 applies them without telling which they were. So the rows come
// upright, StoredOrientation() is Normal, and an Exif block in the file
// is not applied again (writers repeat irot there). --keep-orientation
// thus keeps a HEIF as it shows, not as coded.
class HeifPictureReader final : public PictureReader, public RowSource {
public:
    HeifPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget, const char* format)
        : m_input(std::move(input)), m_budget(budget), m_format(format), m_context(heif_context_alloc()) {
        if (!m_context)
            throw Failure("out of memory");
        m_cursor.input = m_input.get();
    }

    void ReadHeader(std::int64_t maxPixels) {
        m_mostSide = static_cast<int>(std::max<std::int64_t>(1, std::min(kLibheifMostSide, maxPixels)));
        heif_context_set_maximum_image_size_limit(m_context, m_mostSide);
        // Tiles one after another, on this thread: one codec at a time.
        heif_context_set_max_decoding_threads(m_context, 0);
        m_input->Rewind();
        Check(heif_context_read_from_reader(m_context, &kStreamReader, &m_cursor, nullptr));
        Check(heif_context_get_primary_image_handle(m_context, &m_handle));
        m_width = heif_image_handle_get_width(m_handle);
        m_height = heif_image_handle_get_height(m_handle);
        if (m_width < 1 || m_height < 1)
            throw Failure("damaged HEIF data: the image has no size");
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        TakeBudget();
        heif_decoding_options* options = heif_decoding_options_alloc();
        if (!options)
            throw Failure("out of memory");
        options->convert_hdr_to_8bit = 1;
        const heif_error error =
            heif_decode_image(m_handle, &m_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
        heif_decoding_options_free(options);
        Check(error);
        int stride = 0;
        m_pixels = heif_image_get_plane_readonly(m_image, heif_channel_interleaved, &stride);
        if (!m_pixels || heif_image_get_width(m_image, heif_channel_interleaved) != m_width ||
            heif_image_get_height(m_image, heif_channel_interleaved) != m_height ||
            heif_image_get_bits_per_pixel_range(m_image, heif_channel_interleaved) != 8)
            throw Failure("damaged HEIF data: the decoded image is not of the size the file claims");
        m_stride = static_cast<std::size_t>(stride);
        return *this;
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        std::memcpy(pixels, m_pixels + static_cast<std::size_t>(y) * m_stride, static_cast<std::size_t>(m_width) * 3);
        if (y == m_height - 1)
            Release();
    }

    ~HeifPictureReader() override {
        Release();
        if (m_handle)
            heif_image_handle_release(m_handle);
        heif_context_free(m_context);
    }
    HeifPictureReader(const HeifPictureReader&) = delete;
    HeifPictureReader& operator=(const HeifPictureReader&) = delete;

private:
    void Check(const heif_error& error) const {
        if (error.code == heif_error_Ok)
            return;
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            throw ConversionError(std::string("picture too large (the ") + m_format +
                                  "'s image, or a tile of it, has a side of more than " +
                                  std::to_string(m_mostSide) + " pixels)");
        throw Failure(ErrorText(error));
    }

    void TakeBudget() {
        const std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height);
        const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(m_handle), 8);
        const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
        const std::uint64_t alphaSamples = heif_image_handle_has_alpha_channel(m_handle) ? 1 : 0;
        const std::uint64_t perPixel = kCodedCopies * (kPlaneSamples + alphaSamples) * sampleBytes + kRgbBytes;
        const std::string what = std::string("a ") + std::to_string(m_width) + "x" + std::to_string(m_height) + " " +
                                 m_format;
        m_grant = m_budget.Take(m_input->Size() + pixels * perPixel, what);
    }

    void Release() {
        if (m_image)
            heif_image_release(m_image);
        m_image = nullptr;
        m_pixels = nullptr;
        m_grant.Release();
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    const char* m_format;
    MemoryBudget::Grant m_grant;
    StreamCursor m_cursor;
    heif_context* m_context = nullptr;
    heif_image_handle* m_handle = nullptr;
    heif_image* m_image = nullptr;
    const std::uint8_t* m_pixels = nullptr;
    std::size_t m_stride = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    int m_mostSide = 0;
};

}  // namespace

std::unique_ptr<PictureReader> OpenHeifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits,
                                               const char* format) {
    auto reader = std::make_unique<HeifPictureReader>(std::move(input), limits.Budget(), format);
    reader->ReadHeader(limits.maxPixels);
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane

#endif
