#pragma once
// Files of one picture stored under each of the eight orientations, in every
// format that carries the tag: PNG with an eXIf chunk, JPEG with an Exif
// APP1 (either byte order) and TIFF with its own tag, written through the
// libraries the decoders use. Shared by the native tests and the Windows
// fixture writers.

#include <cstdint>
#include <string>
#include <vector>

#include "exif_pictures.h"

namespace test_support {

// Baseline JPEG, quality 100, no chroma subsampling.
Bytes EncodeJpegFullQuality(const zelvane::Picture& picture);

// 8-bit RGB TIFF, uncompressed, with TIFFTAG_ORIENTATION = orientation
// (none written when 0).
Bytes EncodeTiffWithOrientation(const zelvane::Picture& picture, std::uint16_t orientation);

enum class OrientedFormat { Png, JpegLittle, JpegBig, Tiff };

struct OrientedFile {
    std::string name;  // "png-6.png", "jpeg-mm-8.jpg", "tiff-3.tif"
    OrientedFormat format;
    zelvane::Orientation orientation;
    Bytes file;
};

// The fine test card (lossless formats) or the block card (JPEG) the table
// shows upright: 48 x 32, asymmetric under every turn and mirror.
zelvane::Picture UprightPictureFor(OrientedFormat format);

// The same picture upright with no tag, in the file's own format: what the
// oriented files must convert to, byte for byte.
Bytes UprightFileFor(OrientedFormat format);

// The stored pixels with no tag: what --keep-orientation must give.
Bytes StoredFileFor(OrientedFormat format, zelvane::Orientation orientation);

// Every format under every orientation, 32 files.
std::vector<OrientedFile> OrientationTable();

}  // namespace test_support
