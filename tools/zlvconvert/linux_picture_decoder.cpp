#include "linux_picture_decoder.h"

#include <cstring>
#include <string>

#include "input_stream.h"
#include "jpeg_picture_reader.h"
#include "pixbuf_picture_reader.h"
#include "png_picture_reader.h"

namespace zelvane {

namespace {

bool StartsWith(const std::uint8_t* magic, std::size_t got, const char* prefix, std::size_t length) {
    return got >= length && std::memcmp(magic, prefix, length) == 0;
}

std::uint32_t LittleEndian16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// GdkPixbuf's BMP loader grows its buffer to the info header's stated
// length and to the stated offset of the pixels before reading on; bogus
// values would have it take gigabytes (fuzzing finds).
// GdkPixbuf's BMP and GIF loaders take memory for what a header states
// before they check it: the BMP info header's length, the pixels' offset,
// the palette's length, the picture (GIF: its logical screen). A bogus
// value had them take gigabytes (fuzzing finds), so every such field is
// checked here against what a real file can hold.
void CheckBmpHeader(const std::uint8_t* magic, std::size_t got, std::uint64_t size, std::int64_t maxPixels) {
    if (got < 54)
        throw ConversionError("cannot decode (BMP file shorter than its header)");
    constexpr std::uint64_t kMostHeaderBytes = 1 << 20;  // for an input of unknown length
    const std::uint64_t limit = size != 0 ? size : kMostHeaderBytes;
    const std::uint64_t infoBytes = LittleEndian32(magic + 14);
    if (infoBytes < 12 || infoBytes > 124 || 14 + infoBytes > limit)
        throw ConversionError("cannot decode (BMP header of " + std::to_string(infoBytes) + " bytes)");
    const std::uint64_t pixelOffset = LittleEndian32(magic + 10);
    if (pixelOffset > limit)
        throw ConversionError("cannot decode (BMP pixels at offset " + std::to_string(pixelOffset) + ")");
    const bool core = infoBytes < 40;  // the 12-byte OS/2 header: 16-bit fields
    const std::uint32_t planes = LittleEndian16(magic + (core ? 22 : 26));
    const std::uint32_t bitsPerPixel = LittleEndian16(magic + (core ? 24 : 28));
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 &&
                        bitsPerPixel != 24 && bitsPerPixel != 32))
        throw ConversionError("cannot decode (BMP of " + std::to_string(planes) + " planes, " +
                              std::to_string(bitsPerPixel) + " bits per pixel)");
    if (!core && LittleEndian32(magic + 46) > 256)
        throw ConversionError("cannot decode (BMP palette of " + std::to_string(LittleEndian32(magic + 46)) + " colours)");
    if (core) {
        CheckPictureSize(LittleEndian16(magic + 18), LittleEndian16(magic + 20), maxPixels);
        return;
    }
    const auto height = static_cast<std::int32_t>(LittleEndian32(magic + 22));  // negative: top-down rows
    CheckPictureSize(static_cast<std::int32_t>(LittleEndian32(magic + 18)),
                     height < 0 ? -std::int64_t{height} : height, maxPixels);
}

void CheckGifHeader(const std::uint8_t* magic, std::size_t got, std::int64_t maxPixels) {
    if (got < 10)
        throw ConversionError("cannot decode (GIF file shorter than its header)");
    CheckPictureSize(LittleEndian16(magic + 6), LittleEndian16(magic + 8), maxPixels);
}

std::unique_ptr<PictureReader> OpenStream(std::unique_ptr<InputStream> input, std::int64_t maxPixels) {
    std::uint8_t magic[54] = {};
    std::size_t got = 0;
    while (got < sizeof magic) {
        const std::size_t n = input->Read(magic + got, sizeof magic - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got == 0)
        throw ConversionError("cannot decode (the file is empty)");
    input->Rewind();
    if (StartsWith(magic, got, "\xFF\xD8\xFF", 3))
        return OpenJpegPicture(std::move(input));
    if (StartsWith(magic, got, "\x89PNG\r\n\x1A\n", 8))
        return OpenPngPicture(std::move(input));
    if (StartsWith(magic, got, "BM", 2)) {
        CheckBmpHeader(magic, got, input->Size(), maxPixels);
        return OpenPixbufPicture(std::move(input), "bmp", maxPixels);
    }
    if (StartsWith(magic, got, "GIF87a", 6) || StartsWith(magic, got, "GIF89a", 6)) {
        CheckGifHeader(magic, got, maxPixels);
        return OpenPixbufPicture(std::move(input), "gif", maxPixels);
    }
    if (StartsWith(magic, got, "II*\0", 4) || StartsWith(magic, got, "MM\0*", 4))
        return OpenPixbufPicture(std::move(input), "tiff", maxPixels);
    if (StartsWith(magic, got, "\0\0\1\0", 4))
        return OpenPixbufPicture(std::move(input), "ico", maxPixels);
    throw ConversionError("cannot decode (not a BMP, GIF, ICO, JPEG, PNG or TIFF file)");
}

}  // namespace

LinuxPictureDecoder::LinuxPictureDecoder() { QuietenPixbufLoaders(); }

std::unique_ptr<PictureReader> LinuxPictureDecoder::Open(const std::string& path, std::int64_t maxPixels) {
    return OpenStream(std::make_unique<FileInputStream>(path), maxPixels);
}

std::unique_ptr<PictureReader> LinuxPictureDecoder::OpenMemory(const std::uint8_t* data, std::size_t size,
                                                               std::int64_t maxPixels) {
    return OpenStream(std::make_unique<MemoryInputStream>(data, size), maxPixels);
}

}  // namespace zelvane
