#include "format_readers.h"

#ifdef ZELVANE_JPEG_XL

#include <jxl/decode.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "resample.h"
#include "stored_rows_reader.h"

namespace zelvane {

namespace {

// Read at a time while looking for the basic info on opening; the header
// is no more than a few hundred bytes, after any boxes before it.
constexpr std::size_t kHeaderChunkBytes = 4096;
// Boxes and bytes read for the header at the most before the file is
// taken for damaged: a header this far in is no picture a camera wrote.
constexpr std::uint64_t kMostHeaderBytes = 1024 * 1024;
// What libjxl 0.7 holds for each pixel of a frame while decoding it,
// though it hands the rows out by groups: the whole frame in its own
// buffers, a lossless (modular) one as 32-bit samples of each channel and
// their transforms' copies, a lossy one as floats of its three colour
// channels and its coefficients. Measured on 24 MP files: 29 bytes a
// pixel lossless, 15 lossy, of which our band of rows is under one.
constexpr std::uint64_t kLibjxlBytesPerPixel = 30;
// The rows libjxl is rendering at once: up to a band of its largest
// groups (1024 pixels), which the rows wait in until every group across
// them is done.
constexpr std::int64_t kMostBandRows = 2 * 1024;
constexpr std::uint64_t kRgbBytes = 3;

ConversionError Failure(const std::string& cause) { return ConversionError("cannot decode (" + cause + ")"); }

JxlDecoderStatus Subscribe(JxlDecoder* decoder, int events) {
    JxlDecoderStatus status = JxlDecoderSubscribeEvents(decoder, events);
    if (status == JXL_DEC_SUCCESS)
        status = JxlDecoderSetKeepOrientation(decoder, JXL_TRUE);
    return status;
}

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
using DecoderPointer = std::unique_ptr<JxlDecoder, DecoderDeleter>;

DecoderPointer NewDecoder() {
    DecoderPointer decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        throw Failure("out of memory");
    return decoder;
}

// The rows of a frame as libjxl renders them: each group's part of a row
// at a time, a band of groups left to right. A row is handed on once every
// part of it has come, then freed, so only the rows of the bands being
// rendered are held.
class RowAssembler {
public:
    using Sink = std::function<void(std::int32_t y, const Rgb* row)>;

    RowAssembler(std::int32_t width, std::int32_t height, Sink sink)
        : m_width(width), m_rows(static_cast<std::size_t>(height)), m_filled(static_cast<std::size_t>(height)),
          m_sink(std::move(sink)) {}

    static void Take(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
        static_cast<RowAssembler*>(opaque)->Add(x, y, count, static_cast<const Rgb*>(pixels));
    }

    bool Complete() const { return m_completed == m_rows.size(); }

private:
    void Add(std::size_t x, std::size_t y, std::size_t count, const Rgb* pixels) {
        if (y >= m_rows.size() || x + count > static_cast<std::size_t>(m_width) || count == 0)
            return;
        std::vector<Rgb>& row = m_rows[y];
        if (row.empty())
            row.resize(static_cast<std::size_t>(m_width));
        std::copy(pixels, pixels + count, row.begin() + static_cast<std::ptrdiff_t>(x));
        m_filled[y] += count;
        if (m_filled[y] < static_cast<std::size_t>(m_width))
            return;
        m_sink(static_cast<std::int32_t>(y), row.data());
        row = std::vector<Rgb>();
        ++m_completed;
    }

    std::int32_t m_width;
    std::vector<std::vector<Rgb>> m_rows;
    std::vector<std::size_t> m_filled;
    Sink m_sink;
    std::size_t m_completed = 0;
};

// A JPEG XL codestream, bare or in its container: the first frame (an
// animation's too), as stored, with the codestream's orientation told as
// StoredOrientation() so that it is applied once, as a JPEG's Exif is.
// libjxl takes the file whole (its sections may come in any order) and
// gives the rows by groups through a callback, which the resized copy
// takes as each row is done; Decode() gathers them into one picture.
class JxlPictureReader final : public PictureReader, public RowSource {
public:
    JxlPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget)
        : m_input(std::move(input)), m_budget(budget) {}

    // The basic info, read a few kilobytes at a time.
    void ReadHeader(std::int64_t maxPixels) {
        DecoderPointer decoder = NewDecoder();
        if (Subscribe(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING) != JXL_DEC_SUCCESS)
            throw Failure("libjxl refused its options");
        m_input->Rewind();
        std::vector<std::uint8_t> bytes;
        std::uint64_t read = 0;
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_BASIC_INFO) {
                ReadBasicInfo(decoder.get(), maxPixels);
                continue;
            }
            if (status == JXL_DEC_COLOR_ENCODING) {
                ReadColourProfile(decoder.get());
                return;
            }
            if (status != JXL_DEC_NEED_MORE_INPUT)
                throw Failure("damaged JPEG XL data");
            const std::size_t kept = JxlDecoderReleaseInput(decoder.get());
            bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(kept));
            const std::size_t at = bytes.size();
            bytes.resize(at + kHeaderChunkBytes);
            const std::size_t got = m_input->Read(bytes.data() + at, kHeaderChunkBytes);
            bytes.resize(at + got);
            read += got;
            if (got == 0)
                throw Failure("file ends early");
            if (read > kMostHeaderBytes)
                throw Failure("damaged JPEG XL data: no picture header in its first megabyte");
            JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
        }
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }
    StoredProfile ColourProfile() const override { return m_profile; }

    RowSource& Decode(std::int32_t, std::int32_t) override {
        TakeBudget(m_height);
        m_whole = Picture(m_width, m_height);
        DecodeFrame([this](std::int32_t y, const Rgb* row) {
            std::copy(row, row + m_width, m_whole.Row(y));
        });
        return *this;
    }

    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (width == 0)
            width = m_width;
        if (height == 0)
            height = m_height;
        TakeBudget(std::min<std::int64_t>(m_height, kMostBandRows));
        ResampleAccumulator copy(m_width, m_height, width, height);
        DecodeFrame([&copy](std::int32_t y, const Rgb* row) { copy.AddRow(y, row); });
        m_grant.Release();
        return copy.Finish();
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        std::copy(m_whole.Row(y), m_whole.Row(y) + m_width, pixels);
        if (y == m_height - 1) {
            m_whole = Picture();
            m_grant.Release();
        }
    }

private:
    void ReadBasicInfo(JxlDecoder* decoder, std::int64_t maxPixels) {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
            throw Failure("damaged JPEG XL data");
        CheckClaimedSize(info.xsize, info.ysize, maxPixels);
        m_grey = info.num_color_channels == 1;
        m_width = static_cast<std::int32_t>(info.xsize);
        m_height = static_cast<std::int32_t>(info.ysize);
        if (info.orientation >= JXL_ORIENT_IDENTITY && info.orientation <= JXL_ORIENT_ROTATE_90_CCW)
            m_orientation = static_cast<Orientation>(info.orientation);
    }

    // The profile of the rows libjxl gives: none for sRGB, whether the file
    // names it or stores an ICC profile; otherwise the ICC profile libjxl
    // makes of the colour encoding, or the stored one.
    void ReadColourProfile(JxlDecoder* decoder) {
        JxlColorEncoding encoding;
        if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
                JXL_DEC_SUCCESS &&
            encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
            (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB))
            return;
        std::size_t size = 0;
        if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS)
            return;
        if (size > kMaxColourProfileBytes) {
            m_profile.problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
            return;
        }
        m_profile.bytes.resize(size);
        if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, m_profile.bytes.data(),
                                           size) != JXL_DEC_SUCCESS) {
            m_profile.bytes.clear();
            m_profile.problem = "damaged JPEG XL colour profile";
        }
        m_profile.greyPicture = m_grey;
    }

    // The file, libjxl's buffers and `rows` rows of RGB.
    void TakeBudget(std::int64_t rows) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height);
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(m_width) * kRgbBytes;
        const std::string what = "a " + std::to_string(m_width) + "x" + std::to_string(m_height) + " JPEG XL";
        m_grant = m_budget.Take(m_input->Size() + pixels * kLibjxlBytesPerPixel +
                                    static_cast<std::uint64_t>(rows) * rowBytes,
                                what);
    }

    std::vector<std::uint8_t> ReadWholeFile() {
        m_input->Rewind();
        std::vector<std::uint8_t> file(static_cast<std::size_t>(m_input->Size()));
        std::size_t got = 0;
        while (got < file.size()) {
            const std::size_t n = m_input->Read(file.data() + got, file.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        file.resize(got);
        return file;
    }

    void DecodeFrame(RowAssembler::Sink sink) {
        const std::vector<std::uint8_t> file = ReadWholeFile();
        DecoderPointer decoder = NewDecoder();
        if (Subscribe(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
            throw Failure("libjxl refused its options");
        JxlDecoderSetInput(decoder.get(), file.data(), file.size());
        JxlDecoderCloseInput(decoder.get());
        RowAssembler rows(m_width, m_height, std::move(sink));
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        for (;;) {
            switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_BASIC_INFO:
                CheckSameSize(decoder.get());
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                if (JxlDecoderSetImageOutCallback(decoder.get(), &format, RowAssembler::Take, &rows) !=
                    JXL_DEC_SUCCESS)
                    throw Failure("libjxl refused its output");
                break;
            case JXL_DEC_FULL_IMAGE:
                if (!rows.Complete())
                    throw Failure("damaged JPEG XL data: rows are missing");
                return;
            case JXL_DEC_NEED_MORE_INPUT:
            case JXL_DEC_SUCCESS:  // the codestream ended before a frame
                throw Failure("file ends early");
            default:
                throw Failure("damaged JPEG XL data");
            }
        }
    }

    void CheckSameSize(JxlDecoder* decoder) const {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS ||
            info.xsize != static_cast<std::uint32_t>(m_width) || info.ysize != static_cast<std::uint32_t>(m_height))
            throw Failure("damaged JPEG XL data");
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    MemoryBudget::Grant m_grant;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    Orientation m_orientation = Orientation::Normal;
    bool m_grey = false;
    StoredProfile m_profile;
    Picture m_whole;
};

}  // namespace

std::unique_ptr<PictureReader> OpenJxlPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<JxlPictureReader>(std::move(input), limits.Budget());
    reader->ReadHeader(limits.maxPixels);
    return reader;
}

}  // namespace zelvane

#endif
