#pragma once
// The readers StandardPictureDecoder chooses between. Each reads the header
// on opening and throws ConversionError ("cannot decode (...)",
// "picture too large (...)").

#include <memory>
#include <optional>

#include "input_stream.h"
#include "picture_reader.h"

namespace zelvane {

enum class PictureFormat { Jpeg, Png, Gif, Bmp, Tiff, Webp, Heic, Avif, JpegXl, Other };

// Told by the first bytes; `got` of them are at `magic`.
PictureFormat SniffPictureFormat(const std::uint8_t* magic, std::size_t got);
// Told by the stream's first bytes, after which the stream is rewound; empty
// for a stream without a byte. Throws what the stream throws.
std::optional<PictureFormat> SniffPictureFormat(InputStream& input);

std::unique_ptr<PictureReader> OpenJpegPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// The size a PNG's IHDR claims, checked before either PNG reader reads on:
// throws CheckPictureSize's "picture too large" for a claim beyond
// maxPixels (libpng's own limits would only say "Invalid IHDR data"), and
// leaves anything that is not a plain IHDR to the reader. The stream is
// rewound.
void CheckPngHeaderSize(InputStream& input, std::int64_t maxPixels);
std::unique_ptr<PictureReader> OpenPngPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// The colour profile the libpng reader would give the PNG at the input's
// start (its chunks before the image data read, no pixel decoded), for the
// fast reader. Throws ConversionError as OpenPngPicture does.
StoredProfile ReadPngColourProfile(InputStream& input, const DecodeLimits& limits);
std::unique_ptr<PictureReader> OpenGifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
std::unique_ptr<PictureReader> OpenBmpPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
std::unique_ptr<PictureReader> OpenTiffPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// Netpbm's P1 to P7, text and binary. A binary file shorter than its pixels
// is refused on opening, a text one when its samples run out: "cannot
// decode (the file is too short for a WxH picture)".
std::unique_ptr<PictureReader> OpenPnmPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// TGA, plain and run-length coded: true colour of 15, 16, 24 and 32 bits,
// 8-bit colour-mapped, 8-bit grey. Refuses a cut file as OpenPnmPicture does.
std::unique_ptr<PictureReader> OpenTgaPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// TGA has no signature: its 18-byte header (`got` bytes at `header`) is
// taken for one only when every field holds a value the format defines.
bool LooksLikeTgaHeader(const std::uint8_t* header, std::size_t got);
// Lossy, lossless, with alpha (left out) or animated (the first frame).
std::unique_ptr<PictureReader> OpenWebpPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);
// HEIC or AVIF (`format` names it in messages) through libheif: the
// primary image, upright (see heif_picture_reader.cpp). Where the build
// has no libheif, or no AV1 decoder for AVIF, the factory says the build
// does not read the format.
std::unique_ptr<PictureReader> OpenHeifPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits,
                                               const char* format);
// A JPEG XL codestream, bare or in its container, through libjxl: the
// first frame, as stored, with the codestream's orientation. Natively only.
std::unique_ptr<PictureReader> OpenJxlPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits);

// Where a picture sits inside a container file, in bytes from its start.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
// The image an icon (ICO or CUR) shows: the largest, then the deepest, the
// first of equals. `png` when it is a whole PNG file rather than a BMP
// header and pixels. Throws ConversionError for a directory, or the image
// it names, cut short.
struct IconImage {
    ByteRange bytes;
    bool png = false;
};
IconImage FindIconImage(InputStream& input);
// An icon's BMP image (`image` holds it alone: info header, pixels, mask),
// read as OpenBmpPicture reads a BMP file; the mask is not read.
std::unique_ptr<PictureReader> OpenIconBmpPicture(std::unique_ptr<InputStream> image, const DecodeLimits& limits);
// The first frame of an animated cursor (ANI), an ICO file. Throws
// ConversionError for a file cut short, without a frame, or of more than a
// few thousand chunks before its first frame.
ByteRange FindFirstAniFrame(InputStream& input);

}  // namespace zelvane
