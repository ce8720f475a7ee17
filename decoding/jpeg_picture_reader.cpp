#include "jpeg_picture_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "exif_orientation.h"
#include "picture_formats.h"
#include "resample.h"

namespace zelvane {

namespace {

constexpr std::size_t kInputBufferBytes = 65536;

// libjpeg's own allocations, and the whole-picture coefficient buffer a
// progressive or multi-scan file needs, are bounded by this...
constexpr long kMostDecoderBytes = 256L * 1024 * 1024;
// ... unless the file is large enough to hold a picture of that size: a
// genuine 96-megapixel progressive photo needs about 290 MB of coefficients
// from some 16 MB of data, a crafted header the same from a few hundred
// bytes. A file of at least 1/64 of the buffer may take up to the whole
// memory budget. Either way the buffer is taken from the budget.
constexpr std::uint64_t kBufferBytesPerFileByte = 64;
// Every scan of a progressive file passes over the whole coefficient
// buffer, so a few bytes of scan headers can cost as much as a picture:
// beyond this many scans the file is refused.
constexpr int kMostScans = 1000;

// Errors leave libjpeg by longjmp to the guard around each call into it,
// which turns them into ConversionError; no C++ exception crosses C frames.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are corrupt data libjpeg can step over, and it does, except a
// premature end, of the file or of the coded data before a marker: a
// truncated file, or a header claiming far more than its data holds, is
// refused rather than padded with grey.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        OnError(info);
}

void Silent(j_common_ptr) {}

struct ScanCounter {
    jpeg_progress_mgr pub;
    ErrorManager* errors;
};

// libjpeg calls this as it reads each scan's data.
void OnProgress(j_common_ptr info) {
    if (!info->is_decompressor)
        return;
    auto* counter = reinterpret_cast<ScanCounter*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMostScans)
        return;
    std::snprintf(counter->errors->message, sizeof counter->errors->message, "more than %d scans", kMostScans);
    std::longjmp(counter->errors->jump, 1);
}

// The coefficients of every component, as libjpeg sizes its whole-image
// buffer: blocks rounded up to the sampling factors, 64 two-byte values each.
std::uint64_t CoefficientBufferBytes(const jpeg_decompress_struct& info) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto RoundUp = [](std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; };
        bytes += RoundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 RoundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) * DCTSIZE2 *
                 sizeof(JCOEF);
    }
    return bytes;
}

struct SourceManager {
    jpeg_source_mgr pub;
    InputStream* input;
    JOCTET buffer[kInputBufferBytes];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    std::size_t n = 0;
    try {
        n = source->input->Read(source->buffer, sizeof source->buffer);
    } catch (...) {
        n = 0;  // reported as the end of the file, which the warning below turns into an error
    }
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long bytes) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    while (bytes > static_cast<long>(source->pub.bytes_in_buffer)) {
        bytes -= static_cast<long>(source->pub.bytes_in_buffer);
        FillInputBuffer(info);
    }
    if (bytes > 0) {
        source->pub.next_input_byte += bytes;
        source->pub.bytes_in_buffer -= static_cast<std::size_t>(bytes);
    }
}

class JpegPictureReader final : public PictureReader, public RowSource {
public:
    JpegPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget)
        : m_input(std::move(input)), m_budget(budget) {
        m_info.err = jpeg_std_error(&m_errors.pub);
        m_errors.pub.error_exit = OnError;
        m_errors.pub.emit_message = OnMessage;
        m_errors.pub.output_message = Silent;
        if (setjmp(m_errors.jump))
            throw Failure();  // out of memory: nothing was made that needs destroying
        jpeg_create_decompress(&m_info);
        m_created = true;
        m_source.input = m_input.get();
        m_source.pub.init_source = InitSource;
        m_source.pub.fill_input_buffer = FillInputBuffer;
        m_source.pub.skip_input_data = SkipInputData;
        m_source.pub.resync_to_restart = jpeg_resync_to_restart;
        m_source.pub.term_source = TermSource;
        m_source.pub.bytes_in_buffer = 0;
        m_source.pub.next_input_byte = nullptr;
        m_info.src = &m_source.pub;
        BoundTheWork();
    }

    // Apart from the constructor, so a failure here still runs the destructor.
    void ReadHeader() {
        if (setjmp(m_errors.jump))
            throw Failure();
        // Kept whole (at most 64 KB each) for the orientation in their Exif data.
        jpeg_save_markers(&m_info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&m_info, TRUE);
        m_orientation = ExifMarkerOrientation();
    }
    ~JpegPictureReader() override {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    JpegPictureReader(const JpegPictureReader&) = delete;
    JpegPictureReader& operator=(const JpegPictureReader&) = delete;

    std::int32_t SourceWidth() const override { return static_cast<std::int32_t>(m_info.image_width); }
    std::int32_t SourceHeight() const override { return static_cast<std::int32_t>(m_info.image_height); }
    Orientation StoredOrientation() const override { return m_orientation; }

    RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) override {
        const bool cmyk = m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK;
        m_info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        m_info.scale_num = static_cast<unsigned>(JpegScaleEighths(SourceWidth(), SourceHeight(), targetWidth, targetHeight));
        m_info.scale_denom = 8;
        TakeCoefficientBuffer();
        if (setjmp(m_errors.jump))
            throw Failure();
        jpeg_start_decompress(&m_info);
        if (cmyk)
            m_cmykRow.resize(static_cast<std::size_t>(m_info.output_width) * 4);
        return *this;
    }

    // A reduced scale's last column and row stand for what is left of the
    // picture, often less than a whole sample (1000 rows at 3/8 are 375
    // samples, 1001 are 375 and 3/8): weighed as such, the copy keeps the
    // picture's geometry instead of stretching it by up to a sample.
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (width == 0)
            width = SourceWidth();
        if (height == 0)
            height = SourceHeight();
        RowSource& rows = Decode(width, height);
        const auto lastParts = [&](std::int64_t side, JDIMENSION samples) {
            return static_cast<std::int32_t>(side * m_info.scale_num - std::int64_t{8} * (samples - 1));
        };
        PartialEdges edges;
        if (m_info.scale_num < 8)
            edges = {8, lastParts(SourceWidth(), m_info.output_width), lastParts(SourceHeight(), m_info.output_height)};
        return ResizePicture(rows, width, height, edges);
    }

    std::int32_t Width() const override { return static_cast<std::int32_t>(m_info.output_width); }
    std::int32_t Height() const override { return static_cast<std::int32_t>(m_info.output_height); }

    void ReadRow(std::int32_t, Rgb* pixels) override {
        static_assert(sizeof(Rgb) == 3, "rows are decoded straight into Rgb pixels");
        JSAMPROW row = m_cmykRow.empty() ? reinterpret_cast<JSAMPROW>(pixels) : m_cmykRow.data();
        if (setjmp(m_errors.jump))
            throw Failure();
        jpeg_read_scanlines(&m_info, &row, 1);
        // Read on to the end marker: a file cut after its last row is refused too.
        if (m_info.output_scanline == m_info.output_height) {
            jpeg_finish_decompress(&m_info);
            m_coefficients.Release();  // libjpeg has freed the picture's buffers
        }
        if (!m_cmykRow.empty())
            CmykToRgb(pixels);
    }

private:
    void BoundTheWork() {
        m_info.mem->max_memory_to_use = kMostDecoderBytes;
        m_scans.pub.progress_monitor = OnProgress;
        m_scans.errors = &m_errors;
        m_info.progress = &m_scans.pub;
    }

    // A file of several scans is decoded into a buffer of the whole
    // picture's coefficients, allocated when decoding starts: taken from the
    // budget here (waiting for other pictures to give theirs back), and
    // refused when past the bound, whatever the file's own size.
    void TakeCoefficientBuffer() {
        const bool wholePicture = m_info.progressive_mode || m_info.comps_in_scan < m_info.num_components;
        if (!wholePicture)
            return;
        const std::uint64_t bytes = CoefficientBufferBytes(m_info);
        const std::string what = std::string(m_info.progressive_mode ? "a progressive " : "a multi-scan ") +
                                 std::to_string(SourceWidth()) + "x" + std::to_string(SourceHeight()) + " JPEG";
        const bool fileHoldsIt = m_input->Size() != 0 && m_input->Size() * kBufferBytesPerFileByte >= bytes;
        if (!fileHoldsIt && bytes > static_cast<std::uint64_t>(kMostDecoderBytes))
            throw ConversionError("picture too large (" + what + " needs " + std::to_string(bytes / (1024 * 1024)) +
                                  " MB to decode, more than " + std::to_string(kMostDecoderBytes / (1024 * 1024)) +
                                  " MB for a file of " + std::to_string(m_input->Size()) + " bytes)");
        m_coefficients = m_budget.Take(bytes, what);
        // libjpeg's own bound, leaving room for its other buffers.
        const std::uint64_t most = bytes + kMostDecoderBytes / 4;
        if (fileHoldsIt)
            m_info.mem->max_memory_to_use =
                static_cast<long>(std::min<std::uint64_t>(most, std::numeric_limits<long>::max()));
    }

    // The first APP1 that is Exif says; an XMP APP1 before it says nothing.
    Orientation ExifMarkerOrientation() const {
        for (jpeg_saved_marker_ptr marker = m_info.marker_list; marker; marker = marker->next)
            if (marker->marker == JPEG_APP0 + 1 && IsExifApp1(marker->data, marker->data_length))
                return ExifApp1Orientation(marker->data, marker->data_length);
        return Orientation::Normal;
    }

    ConversionError Failure() const { return ConversionError(std::string("cannot decode (") + m_errors.message + ")"); }

    // Adobe's files store CMYK inverted, so there the byte is already 255 - ink.
    void CmykToRgb(Rgb* pixels) const {
        const bool inverted = m_info.saw_Adobe_marker;
        for (std::size_t x = 0; x < m_info.output_width; ++x) {
            const JSAMPLE* p = m_cmykRow.data() + 4 * x;
            auto channel = [&](int c) {
                const int ink = inverted ? p[c] : 255 - p[c];
                const int black = inverted ? p[3] : 255 - p[3];
                return static_cast<std::uint8_t>((ink * black + 127) / 255);
            };
            pixels[x] = {channel(0), channel(1), channel(2)};
        }
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    MemoryBudget::Grant m_coefficients;
    ErrorManager m_errors{};
    SourceManager m_source{};
    jpeg_decompress_struct m_info{};
    ScanCounter m_scans{};
    bool m_created = false;
    std::vector<JSAMPLE> m_cmykRow;
    Orientation m_orientation = Orientation::Normal;
};

// Whether a side decoded at eighths/8 spans at least `halves` / 2 samples
// for every target pixel: side x eighths / 8 >= target x halves / 2.
bool AveragesEnough(std::int32_t side, int eighths, std::int32_t target, int halves) {
    return std::int64_t{side} * eighths * 2 >= std::int64_t{target} * halves * 8;
}

}  // namespace

int JpegScaleEighths(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight) {
    const struct {
        int eighths, halves;
    } kScales[] = {{1, 11}, {2, 16}, {4, 16}};
    for (const auto& scale : kScales)
        if (AveragesEnough(sourceWidth, scale.eighths, targetWidth, scale.halves) &&
            AveragesEnough(sourceHeight, scale.eighths, targetHeight, scale.halves))
            return scale.eighths;
    return 8;
}

std::unique_ptr<PictureReader> OpenJpegPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<JpegPictureReader>(std::move(input), limits.Budget());
    reader->ReadHeader();
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    return reader;
}

}  // namespace zelvane
