#include "format_readers.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "adam7.h"
#include "colour_profile.h"
#include "exif_orientation.h"
#include "resample.h"

namespace zelvane {

namespace {

// Ancillary chunks cost memory and time without adding a pixel: a file of
// many or huge ones is refused rather than buffered.
constexpr png_uint_32 kMostAncillaryChunks = 1000;
constexpr png_alloc_size_t kMostChunkBytes = 8 * 1024 * 1024;
// Rows decoded before they go to the resampler together, when they are narrow.
constexpr std::size_t kBatchBytes = 256 * 1024;

// libpng reports errors by longjmp to the guard around each call into it;
// no C++ exception crosses its C frames.
class PngPictureReader final : public PictureReader, public RowSource {
public:
    explicit PngPictureReader(std::unique_ptr<InputStream> input) : m_input(std::move(input)) {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        if (m_png)
            m_header = png_create_info_struct(m_png);
        if (!m_png || !m_header) {
            png_destroy_read_struct(&m_png, &m_header, nullptr);
            throw ConversionError("cannot decode (out of memory)");
        }
        png_set_read_fn(m_png, this, OnRead);
    }
    ~PngPictureReader() override { png_destroy_read_struct(&m_png, &m_header, nullptr); }
    PngPictureReader(const PngPictureReader&) = delete;
    PngPictureReader& operator=(const PngPictureReader&) = delete;

    void ReadHeader(const DecodeLimits& limits) {
        if (setjmp(png_jmpbuf(m_png)))
            throw Failure();
        SetUserLimits(limits);
        png_read_info(m_png, m_header);
        m_width = static_cast<std::int32_t>(png_get_image_width(m_png, m_header));
        m_height = static_cast<std::int32_t>(png_get_image_height(m_png, m_header));
        m_orientation = ExifChunkOrientation();
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }
    // libpng inflates the iCCP chunk within its chunk limit and checks the
    // profile's header against the picture (an RGB profile for colour); one
    // it refuses is not set, and then the picture keeps its stored values.
    // A second profile, or an sRGB chunk before the iCCP, is such a refusal
    // ("too many profiles"). A picture libpng holds to be sRGB, by an sRGB
    // chunk after the iCCP or by a profile it knows as sRGB's, has no
    // profile to apply.
    StoredProfile ColourProfile() const override {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        StoredProfile profile;
        profile.greyPicture = (png_get_color_type(m_png, m_header) & PNG_COLOR_MASK_COLOR) == 0;
        if (png_get_valid(m_png, m_header, PNG_INFO_sRGB) != 0)
            return profile;
        if (!png_get_iCCP(m_png, m_header, &name, &compression, &data, &length) || !data) {
            if (!m_iccpRefusal.empty())
                profile.problem = "damaged: " + m_iccpRefusal;
            return profile;
        }
        if (length > kMaxColourProfileBytes)
            profile.problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
        else
            profile.bytes.assign(data, data + length);
        return profile;
    }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        if (setjmp(png_jmpbuf(m_png)))
            throw Failure();
        StartRgbRows();
        if (m_passes > 1)
            ReadInterlaced();
        return *this;
    }

    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (png_get_interlace_type(m_png, m_header) != PNG_INTERLACE_ADAM7)
            return DecodeRows(width == 0 ? m_width : width, height == 0 ? m_height : height);
        return DecodeInterlaced(width, height);
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        static_assert(sizeof(Rgb) == 3, "rows are decoded straight into Rgb pixels");
        if (m_passes > 1) {
            std::memcpy(pixels, m_whole.data() + static_cast<std::size_t>(y) * m_width * 3,
                        static_cast<std::size_t>(m_width) * 3);
            return;
        }
        if (setjmp(png_jmpbuf(m_png)))
            throw Failure();
        png_read_row(m_png, reinterpret_cast<png_bytep>(pixels), nullptr);
        if (y == m_height - 1)
            FinishImage();
    }

private:
    // Rows go to the accumulator from libpng's own row buffer, as its last
    // transform: a row of the full width is not copied, and narrow rows are
    // gathered to be added a batch at a time, keeping one-pixel rows fast.
    Picture DecodeRows(std::int32_t width, std::int32_t height) {
        png_set_read_user_transform_fn(m_png, OnRow);
        Decode(width, height);
        ResampleAccumulator accumulator(m_width, m_height, width, height);
        if (!accumulator.TakesRows())
            return accumulator.Finish();
        const auto rowBytes = static_cast<std::size_t>(m_width) * sizeof(Rgb);
        m_batchRows = static_cast<std::int32_t>(
            std::clamp<std::size_t>(kBatchBytes / rowBytes, 1, static_cast<std::size_t>(m_height)));
        m_batch.resize(m_batchRows > 1 ? static_cast<std::size_t>(m_batchRows) * m_width : 0);
        m_accumulator = &accumulator;
        if (setjmp(png_jmpbuf(m_png)))
            throw Failure();
        for (std::int32_t y = 0; y < m_height; ++y)
            png_read_row(m_png, nullptr, nullptr);
        FinishImage();
        m_accumulator = nullptr;
        return accumulator.Finish();
    }

    // libpng's user transform: `data` is row m_rowsTaken, 8-bit RGB.
    static void OnRow(png_structp png, png_row_infop, png_bytep data) {
        auto* self = static_cast<PngPictureReader*>(png_get_error_ptr(png));
        const auto* pixels = reinterpret_cast<const Rgb*>(data);
        const std::int32_t y = self->m_rowsTaken++;
        bool failed = false;
        try {
            if (self->m_batchRows == 1) {
                self->m_accumulator->AddRow(y, pixels);
                return;
            }
            const std::int32_t filled = y % self->m_batchRows;
            std::copy_n(pixels, self->m_width, self->m_batch.data() + static_cast<std::size_t>(filled) * self->m_width);
            if (filled + 1 == self->m_batchRows || y + 1 == self->m_height)
                self->m_accumulator->AddRows(y - filled, filled + 1, self->m_batch.data());
        } catch (const std::exception& e) {
            self->m_message = e.what();
            failed = true;
        }
        // As in OnRead: no longjmp out of a handler.
        if (failed)
            png_longjmp(png, 1);
    }

    // An interlaced picture's passes go straight into the accumulator, each
    // row alone in a black row buffer: memory is one row and the output.
    Picture DecodeInterlaced(std::int32_t width, std::int32_t height) {
        ResampleAccumulator accumulator(m_width, m_height, width, height);
        std::vector<Rgb> row(static_cast<std::size_t>(m_width));
        if (setjmp(png_jmpbuf(m_png)))
            throw Failure();
        StartRgbRows();
        for (const Adam7Pass& pass : kAdam7Passes)
            AddPass(pass, accumulator, row);
        FinishImage();
        return accumulator.Finish();
    }

    // png_read_info stops at the first IDAT: an eXIf chunk after the pixels
    // is never seen, as the PNG rules say it may then be ignored. The first
    // eXIf counts, as with libpng's own handler.
    Orientation ExifChunkOrientation() const {
        png_unknown_chunkp chunks = nullptr;
        const int count = png_get_unknown_chunks(m_png, m_header, &chunks);
        for (int i = 0; i < count; ++i)
            if (std::memcmp(chunks[i].name, "eXIf", 4) == 0)
                return ExifOrientation(chunks[i].data, chunks[i].size);
        return Orientation::Normal;
    }

    // Called inside the guard of ReadHeader: a header claiming more than
    // the pixel limit, or ancillary chunks past their bounds, stop libpng.
    void SetUserLimits(const DecodeLimits& limits) {
        const auto side = static_cast<png_uint_32>(
            std::clamp<std::int64_t>(limits.maxPixels, 1, 0x7fffffff));
        png_set_user_limits(m_png, side, side);
        png_set_chunk_cache_max(m_png, kMostAncillaryChunks);
        png_set_chunk_malloc_max(m_png, kMostChunkBytes);
        SkipUnusedChunks();
    }

    // libpng only warns when a chunk is longer than the malloc limit, then
    // allocates the length the file claims (and clears it for the text
    // chunks: a 60-byte file took 1 GB). So the chunks no row needs are
    // skipped unread, and eXIf is kept as an unknown chunk, whose buffer
    // libpng does hold to the limit.
    void SkipUnusedChunks() {
        static const png_byte kExif[] = {'e', 'X', 'I', 'f', '\0'};
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_ALWAYS, kExif, 1);
        // The colour profile and the sRGB chunk, by libpng's own handlers.
        static const png_byte kColourChunks[] = {'i', 'C', 'C', 'P', '\0', 's', 'R', 'G', 'B', '\0'};
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_AS_DEFAULT, kColourChunks, 2);
    }

    // Called inside a guard: 8-bit RGB rows, interlace handled by libpng.
    void StartRgbRows() {
        png_set_strip_16(m_png);
        png_set_strip_alpha(m_png);
        png_set_palette_to_rgb(m_png);
        png_set_expand_gray_1_2_4_to_8(m_png);
        png_set_gray_to_rgb(m_png);
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_header);
        if (png_get_rowbytes(m_png, m_header) != static_cast<std::size_t>(m_width) * 3)
            png_error(m_png, "unexpected row layout");
    }

    // Called inside a guard. libpng sees every row in every pass; it writes
    // only the pass's own pixels, so the others stay black and add nothing.
    void AddPass(const Adam7Pass& pass, ResampleAccumulator& accumulator, std::vector<Rgb>& row) {
        for (std::int32_t y = 0; y < m_height; ++y) {
            if (!Adam7RowInPass(pass, y, m_width)) {
                png_read_row(m_png, nullptr, nullptr);
                continue;
            }
            std::fill(row.begin(), row.end(), Rgb{});
            png_read_row(m_png, reinterpret_cast<png_bytep>(row.data()), nullptr);
            accumulator.AddRow(y, row.data());
        }
    }

    // Called inside a guard after the last row: a file cut after its rows,
    // short of image data or with a damaged checksum is refused here.
    void FinishImage() { png_read_end(m_png, nullptr); }

    // Called inside the guard of Decode.
    void ReadInterlaced() {
        m_whole.resize(static_cast<std::size_t>(m_width) * 3 * static_cast<std::size_t>(m_height));
        std::vector<png_bytep> rows(static_cast<std::size_t>(m_height));
        for (std::int32_t y = 0; y < m_height; ++y)
            rows[static_cast<std::size_t>(y)] = m_whole.data() + static_cast<std::size_t>(y) * m_width * 3;
        png_read_image(m_png, rows.data());
        FinishImage();
    }

    ConversionError Failure() const { return ConversionError("cannot decode (" + m_message + ")"); }

    static void OnError(png_structp png, png_const_charp message) {
        static_cast<PngPictureReader*>(png_get_error_ptr(png))->m_message = message;
        png_longjmp(png, 1);
    }
    // libpng's warnings are quiet but for a colour profile it refused
    // ("iCCP: ..."), which ColourProfile reports.
    static void OnWarning(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngPictureReader*>(png_get_error_ptr(png));
        if (self->m_iccpRefusal.empty() && message && std::strncmp(message, "iCCP: ", 6) == 0)
            self->m_iccpRefusal = message + 6;
    }

    static void OnRead(png_structp png, png_bytep data, png_size_t bytes) {
        auto* self = static_cast<PngPictureReader*>(png_get_io_ptr(png));
        std::size_t got = 0;
        bool readFailed = false;
        try {
            while (got < bytes) {
                const std::size_t n = self->m_input->Read(data + got, bytes - got);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (const std::exception& e) {
            self->m_message = e.what();
            readFailed = true;
        }
        // Jumps only once the exception is over: a longjmp out of a handler would leak it.
        if (readFailed)
            png_longjmp(png, 1);
        if (got < bytes)
            png_error(png, "file ends early");
    }

    std::unique_ptr<InputStream> m_input;
    png_structp m_png = nullptr;
    png_infop m_header = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    int m_passes = 1;
    std::vector<png_byte> m_whole;
    ResampleAccumulator* m_accumulator = nullptr;  // DecodeRows' rows go here
    std::int32_t m_rowsTaken = 0;
    std::int32_t m_batchRows = 1;
    std::vector<Rgb> m_batch;  // narrow rows not yet added
    std::string m_message;
    Orientation m_orientation = Orientation::Normal;
    std::string m_iccpRefusal;  // why libpng refused the iCCP chunk, if it did
};

// Another reader's input, read without being owned.
class BorrowedInputStream final : public InputStream {
public:
    explicit BorrowedInputStream(InputStream& input) : m_input(input) {}
    std::size_t Read(void* buffer, std::size_t bytes) override { return m_input.Read(buffer, bytes); }
    void Rewind() override { m_input.Rewind(); }
    bool Seek(std::uint64_t offset) override { return m_input.Seek(offset); }
    std::uint64_t Size() const override { return m_input.Size(); }

private:
    InputStream& m_input;
};

}  // namespace

StoredProfile ReadPngColourProfile(InputStream& input, const DecodeLimits& limits) {
    PngPictureReader reader(std::make_unique<BorrowedInputStream>(input));
    reader.ReadHeader(limits);
    return reader.ColourProfile();
}

void CheckPngHeaderSize(InputStream& input, std::int64_t maxPixels) {
    // The signature, IHDR's length and type, its width and height.
    static const std::uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::uint8_t start[24];
    if (PeekStart(input, start, sizeof start) < sizeof start || std::memcmp(start, kStart, sizeof kStart) != 0)
        return;
    const auto side = [&](std::size_t at) {
        return std::int64_t{start[at]} << 24 | std::int64_t{start[at + 1]} << 16 | std::int64_t{start[at + 2]} << 8 |
               start[at + 3];
    };
    const std::int64_t width = side(16), height = side(20);
    // PNG's own range; libpng refuses anything else in its words.
    constexpr std::int64_t kMostSide = 0x7fffffff;
    if (width >= 1 && height >= 1 && width <= kMostSide && height <= kMostSide)
        CheckPictureSize(width, height, maxPixels);
}

std::unique_ptr<PictureReader> OpenPngPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    CheckPngHeaderSize(*input, limits.maxPixels);
    auto reader = std::make_unique<PngPictureReader>(std::move(input));
    reader->ReadHeader(limits);
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane
