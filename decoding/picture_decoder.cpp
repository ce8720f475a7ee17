#include "picture_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "format_readers.h"
#include "png_fast_reader.h"

namespace zelvane {

namespace {

bool StartsWith(const std::uint8_t* magic, std::size_t got, const char* prefix, std::size_t length) {
    // The length test comes first, so a short input is never compared beyond the bytes it has.
    // memcmp with an explicit length also lets a prefix contain zero bytes, as the TIFF ones do.
    return got >= length && std::memcmp(magic, prefix, length) == 0;
}

const char* FormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Tiff: return "TIFF";
    case PictureFormat::Webp: return "WebP";
    case PictureFormat::Heic: return "HEIC";
    case PictureFormat::Avif: return "AVIF";
    case PictureFormat::JpegXl: return "JPEG XL";
    case PictureFormat::Other: break;
    }
    return nullptr;
}

// A format this build was made without the library of (see
// cmake/ZelvaneDecoderLibraries.cmake): ZELVANE_HEIF for libheif and HEIC,
// ZELVANE_AVIF for its AV1 decoder, ZELVANE_JPEG_XL for libjxl.
[[maybe_unused]] ConversionError NotInThisBuild(PictureFormat format) {
    return ConversionError(std::string("cannot decode (") + FormatName(format) + " is not supported by this build)");
}

// An ISO base media file ("ftyp" first) of a HEIF brand: AVIF when its
// major brand, or a compatible brand of a generic major one, is AV1's,
// HEIC otherwise. Other brands (MP4 and the like) are no picture.
PictureFormat SniffHeifBrands(const std::uint8_t* magic, std::size_t got) {
    if (got < 12 || std::memcmp(magic + 4, "ftyp", 4) != 0)
        return PictureFormat::Other;
    const auto brandIs = [](const std::uint8_t* brand, const char* name) { return std::memcmp(brand, name, 4) == 0; };
    const std::uint8_t* major = magic + 8;
    if (brandIs(major, "avif") || brandIs(major, "avis"))
        return PictureFormat::Avif;
    if (brandIs(major, "heic") || brandIs(major, "heix") || brandIs(major, "heim") || brandIs(major, "heis") ||
        brandIs(major, "hevc") || brandIs(major, "hevx"))
        return PictureFormat::Heic;
    if (!brandIs(major, "mif1") && !brandIs(major, "msf1"))
        return PictureFormat::Other;
    // The compatible brands follow the minor version, to the box's end.
    const std::size_t boxEnd = std::min<std::size_t>(
        got, std::size_t{magic[0]} << 24 | std::size_t{magic[1]} << 16 | std::size_t{magic[2]} << 8 | magic[3]);
    for (std::size_t at = 16; at + 4 <= boxEnd; at += 4)
        if (brandIs(magic + at, "avif") || brandIs(magic + at, "avis"))
            return PictureFormat::Avif;
    return PictureFormat::Heic;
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
    case PictureFormat::Webp:
        return OpenWebpPicture(std::move(input), limits);
    case PictureFormat::Heic:
#ifdef ZELVANE_HEIF
        return OpenHeifPicture(std::move(input), limits, FormatName(format));
#else
        throw NotInThisBuild(format);
#endif
    case PictureFormat::Avif:
#if defined(ZELVANE_HEIF) && defined(ZELVANE_AVIF)
        return OpenHeifPicture(std::move(input), limits, FormatName(format));
#else
        throw NotInThisBuild(format);
#endif
    case PictureFormat::JpegXl:
#ifdef ZELVANE_JPEG_XL
        return OpenJxlPicture(std::move(input), limits);
#else
        throw NotInThisBuild(format);
#endif
    case PictureFormat::Other:
        break;
    }
    return nullptr;
}

// Enough for a HEIF's "ftyp" box with a few compatible brands.
constexpr std::size_t kSniffedBytes = 64;

// The format of the stream's first bytes; the stream is left at its start.
const char* OtherFormatName(InputStream& input) {
    std::uint8_t magic[18] = {};  // a TGA header
    const char* name = PictureFormatName(magic, PeekStart(input, magic, sizeof magic));
    return name ? name : "";
}

// The format of the stream's first bytes; the stream is left at its start.
PictureFormat SniffStream(InputStream& input) {
    const std::optional<PictureFormat> format = SniffPictureFormat(input);
    if (!format)
        throw ConversionError("cannot decode (the file is empty)");
    return *format;
}

const char kUnknownFormat[] =
    "cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)";

// PNM and TGA by our own readers, so that every program gives the same
// rows and the same refusal of a cut file (the platforms' decoders show
// the missing rows black, or refuse in words of their own, or, in the
// browser, are not there). nullptr, the input untouched, for any other
// format.
std::unique_ptr<PictureReader> OpenOwnFormat(const char* format, std::unique_ptr<InputStream>& input,
                                             const DecodeLimits& limits) {
    if (std::strcmp(format, "PNM") == 0)
        return OpenPnmPicture(std::move(input), limits);
    if (std::strcmp(format, "TGA") == 0)
        return OpenTgaPicture(std::move(input), limits);
    return nullptr;
}

// An icon's image, or an animated cursor's first frame, by our own PNG and
// BMP readers, so every program shows the same image of it: GdkPixbuf
// refuses PNG images and shows another of several sizes than GDI+, and
// would decode every frame of a cursor. nullptr, the input untouched, for
// any other format.
std::unique_ptr<PictureReader> OpenIconContainer(const char* format, std::unique_ptr<InputStream>& input,
                                                 const DecodeLimits& limits) {
    const bool ani = std::strcmp(format, "ANI") == 0;
    if (!ani && std::strcmp(format, "ICO") != 0)
        return nullptr;
    std::unique_ptr<InputStream> icon = std::move(input);
    if (ani) {
        const ByteRange frame = FindFirstAniFrame(*icon);
        icon = std::make_unique<WindowInputStream>(std::move(icon), frame.offset, frame.length);
    }
    const IconImage image = FindIconImage(*icon);
    auto imageInput = std::make_unique<WindowInputStream>(std::move(icon), image.bytes.offset, image.bytes.length);
    if (image.png)
        return OpenKnownFormat(PictureFormat::Png, std::move(imageInput), limits);
    return OpenIconBmpPicture(std::move(imageInput), limits);
}

}  // namespace

const char* PictureFormatName(const std::uint8_t* magic, std::size_t got) {
    if (const char* known = FormatName(SniffPictureFormat(magic, got)))
        return known;
    if (got >= 6 && magic[0] == 0 && magic[1] == 0 && (magic[2] == 1 || magic[2] == 2) && magic[3] == 0 &&
        magic[4] != 0 && magic[5] == 0)
        return "ICO";
    if (StartsWith(magic, got, "RIFF", 4) && got >= 12 && std::memcmp(magic + 8, "ACON", 4) == 0)
        return "ANI";
    if (got >= 3 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '7' &&
        (std::isspace(magic[2]) || magic[2] == '#'))
        return "PNM";
    // Told last, by its header's fields alone.
    if (LooksLikeTgaHeader(magic, got))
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
    if (StartsWith(magic, got, "RIFF", 4) && got >= 12 && std::memcmp(magic + 8, "WEBP", 4) == 0)
        return PictureFormat::Webp;
    // JPEG XL: a bare codestream, or the container's signature box.
    if (StartsWith(magic, got, "\xFF\x0A", 2) ||
        StartsWith(magic, got, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12))
        return PictureFormat::JpegXl;
    return SniffHeifBrands(magic, got);
}

std::optional<PictureFormat> SniffPictureFormat(InputStream& input) {
    std::uint8_t magic[kSniffedBytes] = {};
    const std::size_t got = PeekStart(input, magic, sizeof magic);
    if (got == 0)
        return std::nullopt;
    return SniffPictureFormat(magic, got);
}

StandardPictureDecoder::StandardPictureDecoder(std::unique_ptr<PictureDecoder> fallback)
    : m_fallback(std::move(fallback)) {}

std::unique_ptr<PictureReader> StandardPictureDecoder::Open(const std::filesystem::path& path,
                                                            const DecodeLimits& limits) {
    return OpenStream(std::make_unique<FileInputStream>(path), path, limits);
}

std::unique_ptr<PictureReader> StandardPictureDecoder::OpenStream(std::unique_ptr<InputStream> input,
                                                                  const std::filesystem::path& path,
                                                                  const DecodeLimits& limits) {
    const PictureFormat format = SniffStream(*input);
    if (format != PictureFormat::Other)
        return OpenKnownFormat(format, std::move(input), limits);
    const char* name = OtherFormatName(*input);
    if (auto own = OpenOwnFormat(name, input, limits))
        return own;
    if (auto inside = OpenIconContainer(name, input, limits))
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
    const char* name = OtherFormatName(*input);
    if (auto own = OpenOwnFormat(name, input, limits))
        return own;
    if (auto inside = OpenIconContainer(name, input, limits))
        return inside;
    if (!m_fallback)
        throw ConversionError(kUnknownFormat);
    return m_fallback->OpenMemory(data, size, limits);
}

}  // namespace zelvane
