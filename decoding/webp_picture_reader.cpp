#include "format_readers.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "exif_orientation.h"

namespace zelvane {

namespace {

// Enough for every header WebPGetFeatures reads: RIFF, VP8X and the first
// frame's VP8 or VP8L header, or an animation's ANIM and ANMF before it.
constexpr std::size_t kHeaderBytes = 256;
// libwebp's canvas is RGBA whatever the picture; the animation decoder
// also keeps the canvas before the frame for its disposal.
constexpr std::uint64_t kRgbaBytes = 4;
// What libwebp holds for each pixel while decoding into RGB: the output,
// and a lossy picture's alpha plane or a lossless one's ARGB pixels. An
// animation's canvas and the copy its disposal keeps are RGBA, and a
// lossless frame has its ARGB pixels.
constexpr std::uint64_t kLossyBytesPerPixel = 3 + 1;
constexpr std::uint64_t kLosslessBytesPerPixel = 3 + 4;
constexpr std::uint64_t kAnimationBytesPerPixel = 2 * kRgbaBytes + 4;
// Samples a target pixel must have on both sides for libwebp to scale.
constexpr std::int64_t kLeastScaledSamples = 8;
// The Exif bytes read for the orientation, as much as a JPEG APP1 holds;
// a chunk walk ends after this many chunks (an animation has one a frame).
// libwebp's buffers are bounded by this, as libjpeg's are for a
// progressive JPEG, unless the file is large enough to hold a picture of
// that size: a lossless picture of one colour codes its pixels in no bits
// at all, so a few hundred bytes may claim 169 million of them. A file of
// at least 1/64 of the buffers may take up to the whole memory budget.
constexpr std::uint64_t kMostDecoderBytes = 256 * 1024 * 1024;
constexpr std::uint64_t kBufferBytesPerFileByte = 64;
constexpr std::size_t kMostExifBytes = 65535;
constexpr int kMostChunks = 100000;

std::string StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a WebP feature this program does not read";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "file ends early";
    case VP8_STATUS_USER_ABORT:
    case VP8_STATUS_OK: break;
    }
    return "damaged WebP data";
}

ConversionError Failure(const std::string& cause) { return ConversionError("cannot decode (" + cause + ")"); }

// The EXIF chunk holds the TIFF-structured block itself; some writers put
// JPEG's "Exif\0\0" before it, as in an APP1 segment.
Orientation ExifChunkOrientation(const std::uint8_t* data, std::size_t size) {
    return IsExifApp1(data, size) ? ExifApp1Orientation(data, size) : ExifOrientation(data, size);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool ReadExactly(InputStream& input, std::uint8_t* buffer, std::size_t bytes) {
    std::size_t got = 0;
    while (got < bytes) {
        const std::size_t n = input.Read(buffer + got, bytes - got);
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

// A still or animated WebP, decoded whole: libwebp writes every row of a
// picture into one buffer of its full size and gives none before the end
// (its incremental decoder too holds the file and that buffer), so the
// file and the buffer are read and taken, from the budget, together on
// Decode, and the rows are then handed out of the buffer.
class WebpPictureReader final : public PictureReader, public RowSource {
public:
    WebpPictureReader(std::unique_ptr<InputStream> input, MemoryBudget& budget)
        : m_input(std::move(input)), m_budget(budget) {}

    // The size and kind the header claims, before a pixel is decoded.
    void ReadHeader() {
        std::uint8_t header[kHeaderBytes];
        const std::size_t got = PeekStart(*m_input, header, sizeof header);
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(header, got, &features);
        if (status != VP8_STATUS_OK)
            throw Failure(status == VP8_STATUS_NOT_ENOUGH_DATA ? "file ends early" : StatusText(status));
        m_width = m_rowsWidth = features.width;
        m_height = m_rowsHeight = features.height;
        m_animated = features.has_animation != 0;
        m_lossy = features.format == 1;
    }

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    Orientation StoredOrientation() const override { return m_orientation; }

    // The EXIF chunk follows the pixels, as a rule: found by walking the
    // chunk headers with seeks, reading only its first bytes.
    void ReadOrientation() {
        std::uint8_t header[21];
        if (PeekStart(*m_input, header, sizeof header) < sizeof header || std::memcmp(header + 12, "VP8X", 4) != 0 ||
            !(header[20] & EXIF_FLAG))
            return;
        const std::vector<std::uint8_t> exif = FindChunk("EXIF", kMostExifBytes);
        m_orientation = ExifChunkOrientation(exif.data(), exif.size());
        m_input->Rewind();
    }

    // The ICCP chunk, which VP8X's flag announces, before the pixels.
    void ReadColourProfile() {
        std::uint8_t header[21];
        if (PeekStart(*m_input, header, sizeof header) < sizeof header || std::memcmp(header + 12, "VP8X", 4) != 0 ||
            !(header[20] & ICCP_FLAG))
            return;
        std::uint32_t stored = 0;
        m_profile.bytes = FindChunk("ICCP", kMaxColourProfileBytes, &stored);
        if (stored > kMaxColourProfileBytes) {
            m_profile.bytes.clear();
            m_profile.problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
        } else if (m_profile.bytes.empty()) {
            m_profile.problem = "damaged: its chunk is missing or cut short";
        }
        m_input->Rewind();
    }
    StoredProfile ColourProfile() const override { return m_profile; }

    // A still picture of at least 8 samples a target pixel on both sides is
    // decoded straight to the target's size by libwebp's own area-averaging
    // rescaler, which never holds the full-size RGB picture: as close to a
    // full decode and our resampler as JPEG's reduced scales (within 0.04
    // levels, none 2 off), and quicker (bench/webp_bench.sh). Closer to
    // the target it comes further off (0.07 levels at 1.5 samples), and a
    // full decode of such a picture costs little.
    RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) override {
        if (!m_animated && targetWidth >= 1 && targetHeight >= 1 &&
            std::int64_t{m_width} >= kLeastScaledSamples * targetWidth &&
            std::int64_t{m_height} >= kLeastScaledSamples * targetHeight) {
            m_rowsWidth = targetWidth;
            m_rowsHeight = targetHeight;
        }
        TakeBudget();
        ReadWholeFile();
        if (m_animated)
            DecodeFirstFrame();
        else
            DecodeStill();
        return *this;
    }

    std::int32_t Width() const override { return m_rowsWidth; }
    std::int32_t Height() const override { return m_rowsHeight; }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        const std::uint8_t* row = m_pixels + static_cast<std::size_t>(y) * m_stride;
        if (m_pixelBytes == 3) {
            std::memcpy(pixels, row, static_cast<std::size_t>(m_rowsWidth) * 3);
        } else {
            for (std::int32_t x = 0; x < m_rowsWidth; ++x, row += 4)
                pixels[x] = {row[0], row[1], row[2]};
        }
        if (y == m_rowsHeight - 1)
            Release();
    }

    ~WebpPictureReader() override { Release(); }
    WebpPictureReader(const WebpPictureReader&) = delete;
    WebpPictureReader& operator=(const WebpPictureReader&) = delete;

private:
    // One grant for the file and every buffer libwebp takes for its pixels
    // (a thread holds one grant at a time).
    void TakeBudget() {
        const std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height);
        std::uint64_t perPixel =
            m_animated ? kAnimationBytesPerPixel : m_lossy ? kLossyBytesPerPixel : kLosslessBytesPerPixel;
        // Scaled, the RGB picture is of the target's size.
        const bool scaled = m_rowsWidth != m_width || m_rowsHeight != m_height;
        if (scaled)
            perPixel -= 3;
        const std::uint64_t rowsBytes =
            scaled ? static_cast<std::uint64_t>(m_rowsWidth) * static_cast<std::uint64_t>(m_rowsHeight) * 3 : 0;
        const std::string what = std::string(m_animated ? "an animated " : "a ") + std::to_string(m_width) + "x" +
                                 std::to_string(m_height) + " WebP";
        const std::uint64_t buffers = pixels * perPixel + rowsBytes;
        const std::uint64_t fileBytes = m_input->Size();
        if (buffers > kMostDecoderBytes && fileBytes * kBufferBytesPerFileByte < buffers)
            throw ConversionError("picture too large (" + what + " needs " + std::to_string(buffers / (1024 * 1024)) +
                                  " MB to decode, more than " + std::to_string(kMostDecoderBytes / (1024 * 1024)) +
                                  " MB for a file of " + std::to_string(fileBytes) + " bytes)");
        m_grant = m_budget.Take(fileBytes + buffers, what);
    }

    // The first `name` chunk's bytes, up to `most` (none beyond it when
    // `stored` is asked for, which then holds the chunk's stored size); none
    // when the walk ends first (a damaged or cut file says nothing) or the
    // chunk is cut short.
    std::vector<std::uint8_t> FindChunk(const char* name, std::size_t most, std::uint32_t* stored = nullptr) {
        std::uint64_t at = 12;
        std::uint8_t chunk[8];
        for (int i = 0; i < kMostChunks && m_input->Seek(at) && ReadExactly(*m_input, chunk, sizeof chunk); ++i) {
            const std::uint32_t size = Le32(chunk + 4);
            if (std::memcmp(chunk, name, 4) == 0) {
                if (stored) {
                    *stored = size;
                    if (size > most)
                        return {};  // the caller refuses it: not read
                }
                std::vector<std::uint8_t> bytes(std::min<std::size_t>(size, most));
                if (!ReadExactly(*m_input, bytes.data(), bytes.size()))
                    return {};
                return bytes;
            }
            at += 8 + std::uint64_t{size} + (size & 1);
        }
        return {};
    }

    // The whole file, which libwebp decodes from one buffer; the grant
    // counted its length.
    void ReadWholeFile() {
        m_input->Rewind();
        m_file.resize(static_cast<std::size_t>(m_input->Size()));
        std::size_t got = 0;
        while (got < m_file.size()) {
            const std::size_t n = m_input->Read(m_file.data() + got, m_file.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        m_file.resize(got);
        // An animation's demuxer would call a cut file damaged.
        if (got < 8 || std::uint64_t{Le32(m_file.data() + 4)} + 8 > got)
            throw Failure("file ends early");
    }

    // Lossy or lossless, with or without alpha: RGB, the alpha left out as
    // the PNG reader leaves it, straight into one buffer.
    void DecodeStill() {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config))
            throw Failure("libwebp version mismatch");
        config.output.colorspace = MODE_RGB;
        if (m_rowsWidth != m_width || m_rowsHeight != m_height) {
            config.options.use_scaling = 1;
            config.options.scaled_width = m_rowsWidth;
            config.options.scaled_height = m_rowsHeight;
        }
        const VP8StatusCode status = WebPDecode(m_file.data(), m_file.size(), &config);
        if (status != VP8_STATUS_OK) {
            WebPFreeDecBuffer(&config.output);
            throw Failure(StatusText(status));
        }
        m_still = config.output;
        m_pixels = m_still.u.RGBA.rgba;
        m_stride = static_cast<std::size_t>(m_still.u.RGBA.stride);
        m_pixelBytes = 3;
        m_file = std::vector<std::uint8_t>();
    }

    // An animation's first frame as its canvas shows it: the frame over a
    // transparent (here black) canvas of the animation's size.
    void DecodeFirstFrame() {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            throw Failure("libwebp version mismatch");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        WebPData data{m_file.data(), m_file.size()};
        m_animation = WebPAnimDecoderNew(&data, &options);
        if (!m_animation)
            throw Failure("damaged WebP animation");
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(m_animation, &info) || static_cast<std::int32_t>(info.canvas_width) != m_width ||
            static_cast<std::int32_t>(info.canvas_height) != m_height)
            throw Failure("damaged WebP animation");
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_animation, &canvas, &timestamp))
            throw Failure("damaged or cut WebP animation frame");
        m_pixels = canvas;
        m_stride = static_cast<std::size_t>(m_width) * kRgbaBytes;
        m_pixelBytes = 4;
    }

    void Release() {
        if (m_animation)
            WebPAnimDecoderDelete(m_animation);
        m_animation = nullptr;
        WebPFreeDecBuffer(&m_still);
        m_pixels = nullptr;
        m_file = std::vector<std::uint8_t>();
        m_grant.Release();
    }

    std::unique_ptr<InputStream> m_input;
    MemoryBudget& m_budget;
    MemoryBudget::Grant m_grant;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_rowsWidth = 0;  // the rows': the target's when libwebp scales
    std::int32_t m_rowsHeight = 0;
    bool m_animated = false;
    bool m_lossy = false;
    Orientation m_orientation = Orientation::Normal;
    StoredProfile m_profile;
    std::vector<std::uint8_t> m_file;
    WebPDecBuffer m_still{};
    WebPAnimDecoder* m_animation = nullptr;
    const std::uint8_t* m_pixels = nullptr;
    std::size_t m_stride = 0;
    int m_pixelBytes = 3;
};

}  // namespace

std::unique_ptr<PictureReader> OpenWebpPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto reader = std::make_unique<WebpPictureReader>(std::move(input), limits.Budget());
    reader->ReadHeader();
    CheckPictureSize(reader->SourceWidth(), reader->SourceHeight(), limits.maxPixels);
    reader->ReadOrientation();
    reader->ReadColourProfile();
    return reader;
}

}  // namespace zelvane
