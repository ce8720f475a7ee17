/*
 * Picks a reader for a picture by its leading bytes. Both ways in, by path and by memory, wrap
 * their source in an InputStream, sniff it, and pass the rewound stream to the reader of the
 * format found. An unrecognised format goes to the fallback decoder, which gets the original path
 * or bytes instead of the stream; without a fallback it is an error.
 */
#include "picture_decoder.h"

#include <cstring>

#include "picture_formats.h"
#include "png_fast_reader.h"

namespace zelvane {

namespace {

bool StartsWith(const std::uint8_t* magic, std::size_t got, const char* prefix, std::size_t length) {
    // The length test comes first, so a short input is never compared beyond the bytes it has.
    // memcmp with an explicit length also lets a prefix contain zero bytes, as the TIFF ones do.
    return got >= length && std::memcmp(magic, prefix, length) == 0;
}

std::unique_ptr<PictureReader> OpenKnownFormat(PictureFormat format, std::unique_ptr<InputStream> input,
                                               const DecodeLimits& limits) {
    switch (format) {
    case PictureFormat::Jpeg:
        return OpenJpegPicture(std::move(input), limits);
    case PictureFormat::Png:
#ifdef ZELVANE_PNG_FAST_PATH
        // Passed without std::move: when the fast reader returns nothing, the same stream goes on
        // to OpenPngPicture below.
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
    // Both callers deal with Other beforehand, so this null does not reach them.
    return nullptr;
}

// The format of the stream's first bytes; the stream is left at its start.
PictureFormat SniffStream(InputStream& input) {
    const std::optional<PictureFormat> format = SniffPictureFormat(input);
    if (!format)
        throw ConversionError("cannot decode (the file is empty)");
    return *format;
}

const char kUnknownFormat[] = "cannot decode (not a BMP, GIF, JPEG, PNG or TIFF file)";

}  // namespace

PictureFormat SniffPictureFormat(const std::uint8_t* magic, std::size_t got) {
    if (StartsWith(magic, got, "\xFF\xD8\xFF", 3))
        return PictureFormat::Jpeg;
    if (StartsWith(magic, got, "\x89PNG\r\n\x1A\n", 8))
        return PictureFormat::Png;
    if (StartsWith(magic, got, "GIF87a", 6) || StartsWith(magic, got, "GIF89a", 6))
        return PictureFormat::Gif;
    // Two bytes are the whole test here, so anything that begins with BM is taken as a BMP.
    if (StartsWith(magic, got, "BM", 2))
        return PictureFormat::Bmp;
    // Classic TIFF (42) and BigTIFF (43).
    if (StartsWith(magic, got, "II*\0", 4) || StartsWith(magic, got, "MM\0*", 4) ||
        StartsWith(magic, got, "II+\0", 4) || StartsWith(magic, got, "MM\0+", 4))
        return PictureFormat::Tiff;
    return PictureFormat::Other;
}

std::optional<PictureFormat> SniffPictureFormat(InputStream& input) {
    // 16 bytes are more than the longest signature needs, PNG's 8. A shorter file is judged by the
    // bytes it has.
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
    auto input = std::make_unique<FileInputStream>(path);
    const PictureFormat format = SniffStream(*input);
    if (format != PictureFormat::Other)
        return OpenKnownFormat(format, std::move(input), limits);
    if (!m_fallback)
        throw ConversionError(kUnknownFormat);
    // Lets go of this stream first, since the fallback opens the path by itself.
    input.reset();
    return m_fallback->Open(path, limits);
}

std::unique_ptr<PictureReader> StandardPictureDecoder::OpenMemory(const std::uint8_t* data, std::size_t size,
                                                                  const DecodeLimits& limits) {
    auto input = std::make_unique<MemoryInputStream>(data, size);
    const PictureFormat format = SniffStream(*input);
    if (format != PictureFormat::Other)
        return OpenKnownFormat(format, std::move(input), limits);
    if (!m_fallback)
        throw ConversionError(kUnknownFormat);
    // The fallback reads the caller's bytes directly, so they must stay valid for as long as its
    // reader is used.
    return m_fallback->OpenMemory(data, size, limits);
}

}  // namespace zelvane
