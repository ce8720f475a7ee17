#include "picture_decoder.h"

#include <cstring>
#include <utility>
#include <vector>

#include "picture_formats.h"
#include "png_fast_reader.h"

namespace zelvane {

namespace {

bool StartsWith(const std::uint8_t* magic, std::size_t got, const char* prefix, std::size_t length) {
    return got >= length && std::memcmp(magic, prefix, length) == 0;
}

std::unique_ptr<PictureReader> OpenKnownFormat(PictureFormat format, std::unique_ptr<InputStream> input,
                                               const DecodeLimits& limits) {
    switch (format) {
    case PictureFormat::Jpeg:
        return OpenJpegPicture(std::move(input), limits);
    case PictureFormat::Png:
#ifdef ZELVANE_PNG_FAST_PATH
        if (auto fast = OpenFastPngPicture(input, limits))
            return fast;
#endif
        return OpenPngPicture(std::move(input), limits);
    case PictureFormat::Gif:
        return OpenGifPicture(std::move(input), limits);
    case PictureFormat::Bmp:
        return OpenBmpPicture(std::move(input), limits);
    case PictureFormat::Tiff:
        return OpenTiffPicture(std::move(input), limits);
    case PictureFormat::Other:
        break;
    }
    return nullptr;
}

// The format of the stream's first bytes; the stream is left at its start.
const char* OtherFormatName(InputStream& input) {
    std::uint8_t magic[16] = {};
    const char* name = PictureFormatName(magic, PeekStart(input, magic, sizeof magic));
    return name ? name : "";
}

PictureFormat SniffStream(InputStream& input) {
    const std::optional<PictureFormat> format = SniffPictureFormat(input);
    if (!format)
        throw ConversionError("cannot decode (the file is empty)");
    return *format;
}

const char kUnknownFormat[] = "cannot decode (not a BMP, GIF, JPEG, PNG or TIFF file)";

// An animated cursor's frame is read into memory for the platform's
// decoder: an icon of 256 x 256 pixels, its mask and smaller images take
// well under this.
constexpr std::uint64_t kMostAniFrameBytes = 4 * 1024 * 1024;

// A reader over bytes it owns, for a decoder that reads from memory.
class ReaderOverBytes final : public PictureReader {
public:
    ReaderOverBytes(std::vector<std::uint8_t> bytes, PictureDecoder& decoder, const DecodeLimits& limits)
        : m_bytes(std::move(bytes)), m_reader(decoder.OpenMemory(m_bytes.data(), m_bytes.size(), limits)) {}
    std::int32_t SourceWidth() const override { return m_reader->SourceWidth(); }
    std::int32_t SourceHeight() const override { return m_reader->SourceHeight(); }
    Orientation StoredOrientation() const override { return m_reader->StoredOrientation(); }
    RowSource& Decode(std::int32_t width, std::int32_t height) override { return m_reader->Decode(width, height); }
    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        return m_reader->DecodeResized(width, height);
    }

private:
    std::vector<std::uint8_t> m_bytes;  // declared first: outlives the reader
    std::unique_ptr<PictureReader> m_reader;
};

std::vector<std::uint8_t> ReadRange(InputStream& input, const ByteRange& range) {
    if (range.length > kMostAniFrameBytes)
        throw ConversionError("cannot decode (ANI frame of " + std::to_string(range.length) +
                              " bytes, more than an icon takes)");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(range.length));
    std::size_t got = 0;
    if (input.Seek(range.offset))
        while (got < bytes.size()) {
            const std::size_t n = input.Read(bytes.data() + got, bytes.size() - got);
            if (n == 0)
                break;
            got += n;
        }
    if (got != bytes.size())
        throw ConversionError("cannot decode (ANI frame is cut short)");
    return bytes;
}

// An icon's image, or an animated cursor's first frame, on every platform
// alike: a PNG image by our own PNG reader (GdkPixbuf refuses PNG icons,
// GDI+ reads them), and an animated cursor's first frame alone (GdkPixbuf
// would decode every frame, GDI+ none). nullptr, the input untouched, for
// a BMP-coded icon, which the platform's decoder reads whole.
std::unique_ptr<PictureReader> OpenIconContainer(const char* format, std::unique_ptr<InputStream>& input,
                                                 PictureDecoder* fallback, const DecodeLimits& limits) {
    const bool ani = std::strcmp(format, "ANI") == 0;
    if (!ani && std::strcmp(format, "ICO") != 0)
        return nullptr;
    std::unique_ptr<InputStream> icon;
    ByteRange frame{0, input->Size()};
    if (ani) {
        frame = FindFirstAniFrame(*input);
        icon = std::make_unique<WindowInputStream>(std::move(input), frame.offset, frame.length);
    }
    InputStream& iconInput = icon ? *icon : *input;
    const IconImage image = FindIconImage(iconInput);
    if (image.png) {
        std::unique_ptr<InputStream>& whole = icon ? icon : input;
        return OpenKnownFormat(PictureFormat::Png,
                               std::make_unique<WindowInputStream>(std::move(whole), image.bytes.offset,
                                                                   image.bytes.length),
                               limits);
    }
    if (!ani) {
        input->Rewind();
        return nullptr;
    }
    if (!fallback)
        throw ConversionError(kUnknownFormat);
    icon->Rewind();
    return std::make_unique<ReaderOverBytes>(ReadRange(*icon, {0, frame.length}), *fallback, limits);
}

}  // namespace

const char* PictureFormatName(const std::uint8_t* magic, std::size_t got) {
    switch (SniffPictureFormat(magic, got)) {
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Tiff: return "TIFF";
    case PictureFormat::Other: break;
    }
    if (got >= 6 && magic[0] == 0 && magic[1] == 0 && (magic[2] == 1 || magic[2] == 2) && magic[3] == 0 &&
        magic[4] != 0 && magic[5] == 0)
        return "ICO";
    if (StartsWith(magic, got, "RIFF", 4) && got >= 12 && std::memcmp(magic + 8, "ACON", 4) == 0)
        return "ANI";
    if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6')
        return "PNM";
    // TGA has no signature: a colour map with a mapped picture, or none with
    // a true-colour or grey one, plain or run-length coded.
    if (got >= 3 && ((magic[1] == 1 && (magic[2] == 1 || magic[2] == 9)) ||
                     (magic[1] == 0 && (magic[2] == 2 || magic[2] == 3 || magic[2] == 10 || magic[2] == 11))))
        return "TGA";
    return nullptr;
}

PictureFormat SniffPictureFormat(const std::uint8_t* magic, std::size_t got) {
    if (StartsWith(magic, got, "\xFF\xD8\xFF", 3))
        return PictureFormat::Jpeg;
    if (StartsWith(magic, got, "\x89PNG\r\n\x1A\n", 8))
        return PictureFormat::Png;
    if (StartsWith(magic, got, "GIF87a", 6) || StartsWith(magic, got, "GIF89a", 6))
        return PictureFormat::Gif;
    if (StartsWith(magic, got, "BM", 2))
        return PictureFormat::Bmp;
    // Classic TIFF (42) and BigTIFF (43).
    if (StartsWith(magic, got, "II*\0", 4) || StartsWith(magic, got, "MM\0*", 4) ||
        StartsWith(magic, got, "II+\0", 4) || StartsWith(magic, got, "MM\0+", 4))
        return PictureFormat::Tiff;
    return PictureFormat::Other;
}

std::optional<PictureFormat> SniffPictureFormat(InputStream& input) {
    std::uint8_t magic[16] = {};
    const std::size_t got = PeekStart(input, magic, sizeof magic);
    if (got == 0)
        return std::nullopt;
    return SniffPictureFormat(magic, got);
}

StandardPictureDecoder::StandardPictureDecoder(std::unique_ptr<PictureDecoder> fallback)
    : m_fallback(std::move(fallback)) {}

std::unique_ptr<PictureReader> StandardPictureDecoder::Open(const std::filesystem::path& path,
                                                            const DecodeLimits& limits) {
    std::unique_ptr<InputStream> input = std::make_unique<FileInputStream>(path);
    const PictureFormat format = SniffStream(*input);
    if (format != PictureFormat::Other)
        return OpenKnownFormat(format, std::move(input), limits);
    if (auto inside = OpenIconContainer(OtherFormatName(*input), input, m_fallback.get(), limits))
        return inside;
    if (!m_fallback)
        throw ConversionError(kUnknownFormat);
    input.reset();
    return m_fallback->Open(path, limits);
}

std::unique_ptr<PictureReader> StandardPictureDecoder::OpenMemory(const std::uint8_t* data, std::size_t size,
                                                                  const DecodeLimits& limits) {
    std::unique_ptr<InputStream> input = std::make_unique<MemoryInputStream>(data, size);
    const PictureFormat format = SniffStream(*input);
    if (format != PictureFormat::Other)
        return OpenKnownFormat(format, std::move(input), limits);
    if (auto inside = OpenIconContainer(OtherFormatName(*input), input, m_fallback.get(), limits))
        return inside;
    if (!m_fallback)
        throw ConversionError(kUnknownFormat);
    return m_fallback->OpenMemory(data, size, limits);
}

}  // namespace zelvane
