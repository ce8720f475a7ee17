/*
 * Encodes pictures as PNG, JPEG or TIFF and produces the table of files tagged with orientations 1
 * to 8. OrientedFileOf rearranges a format's upright picture with StoredAs and writes it with the
 * matching tag, while UprightFileFor and StoredFileFor send upright or rearranged pixels through
 * Encode without one. All three start from UprightPictureFor and use the same encoders, so their
 * results can be compared. TIFF gets its tag from libtiff, which writes through the MemoryTiff
 * callbacks; PNG and JPEG have theirs spliced into the finished bytes.
 */
#include "oriented_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <tiffio.h>

#include "jpeg_files.h"
#include "picture_encoders.h"
#include "sample_pictures.h"

namespace test_support {

namespace {

// A growing memory file for libtiff to write into.
struct MemoryTiff {
    Bytes bytes;
    toff_t position = 0;

    static tsize_t Read(thandle_t, tdata_t, tsize_t) { return 0; }
    static tsize_t Write(thandle_t self, tdata_t data, tsize_t size) {
        auto* file = static_cast<MemoryTiff*>(self);
        const std::size_t end = static_cast<std::size_t>(file->position) + static_cast<std::size_t>(size);
        // The file grows but never shrinks: libtiff returns to the header to fill in the directory
        // offset, and that write over bytes 4 to 7 must leave the rest in place.
        if (file->bytes.size() < end)
            file->bytes.resize(end);
        std::memcpy(file->bytes.data() + file->position, data, static_cast<std::size_t>(size));
        file->position = end;
        return size;
    }
    static toff_t Seek(thandle_t self, toff_t offset, int whence) {
        auto* file = static_cast<MemoryTiff*>(self);
        if (whence == SEEK_CUR)
            offset += file->position;
        else if (whence == SEEK_END)
            offset += file->bytes.size();
        // A position past the end is accepted without growing the file; the next Write fills the
        // gap with zeros.
        file->position = offset;
        return offset;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t self) { return static_cast<MemoryTiff*>(self)->bytes.size(); }
    // Returning 0 tells libtiff that the file cannot be memory-mapped.
    static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void Unmap(thandle_t, tdata_t, toff_t) {}
};

// Both arrays are indexed by the value of OrientedFormat, so their order must follow the
// enumerators. Format 1 with tag 6 is named "jpeg-ii-6.jpg".
const char* kFormatNames[] = {"png", "jpeg-ii", "jpeg-mm", "tiff"};
const char* kExtensions[] = {".png", ".jpg", ".jpg", ".tif"};

Bytes Encode(OrientedFormat format, const zelvane::Picture& picture) {
    switch (format) {
    case OrientedFormat::Png:
        return EncodePngRgb(picture);
    case OrientedFormat::JpegLittle:
    case OrientedFormat::JpegBig:
        // Byte order matters only inside an Exif block, so without one both JPEG formats give the
        // same file.
        return EncodeJpegFullQuality(picture);
    case OrientedFormat::Tiff:
        return EncodeTiffWithOrientation(picture, 0);
    }
    throw std::invalid_argument("unknown format");
}

Bytes OrientedFileOf(OrientedFormat format, zelvane::Orientation orientation) {
    const zelvane::Picture stored = StoredAs(UprightPictureFor(format), orientation);
    // The enumerator's number is written as the tag itself, and StoredAs uses the same number to
    // choose its placement, so pixels and tag agree.
    const auto tag = static_cast<std::uint16_t>(orientation);
    switch (format) {
    case OrientedFormat::Png:
        // PNG appears once in the table, with a big-endian block; the two JPEG formats cover both
        // byte orders.
        return WithPngExif(EncodePngRgb(stored), ExifBlock(tag, ByteOrder::Big));
    case OrientedFormat::JpegLittle:
        return WithJpegExif(EncodeJpegFullQuality(stored), ExifBlock(tag, ByteOrder::Little));
    case OrientedFormat::JpegBig:
        return WithJpegExif(EncodeJpegFullQuality(stored), ExifBlock(tag, ByteOrder::Big));
    case OrientedFormat::Tiff:
        return EncodeTiffWithOrientation(stored, tag);
    }
    throw std::invalid_argument("unknown format");
}

}  // namespace

Bytes EncodeJpegFullQuality(const zelvane::Picture& picture) {
    return EncodeJpeg(picture, 100, true);
}

Bytes EncodeTiffWithOrientation(const zelvane::Picture& picture, std::uint16_t orientation) {
    MemoryTiff file;
    // libtiff keeps the pointer to file and passes it to each callback, so file must outlive the
    // handle. The name "memory" serves only for messages.
    TIFF* tiff = TIFFClientOpen("memory", "w", &file, MemoryTiff::Read, MemoryTiff::Write, MemoryTiff::Seek,
                                MemoryTiff::Close, MemoryTiff::Size, MemoryTiff::Map, MemoryTiff::Unmap);
    if (!tiff)
        throw std::runtime_error("libtiff cannot open a memory file");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.Width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // As many rows per strip as the picture has puts all pixels into one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(picture.Height()));
    if (orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    bool written = true;
    for (std::int32_t y = 0; y < picture.Height() && written; ++y)
        written = TIFFWriteScanline(tiff, const_cast<zelvane::Rgb*>(picture.Row(y)), static_cast<std::uint32_t>(y), 0) == 1;
    // Closing writes out the directory, so the bytes are complete only after this call. It also
    // comes before the throw, so that a failed row still releases the handle.
    TIFFClose(tiff);
    if (!written)
        throw std::runtime_error("libtiff could not write a row");
    return file.bytes;
}

zelvane::Picture UprightPictureFor(OrientedFormat format) {
    const bool lossy = format == OrientedFormat::JpegLittle || format == OrientedFormat::JpegBig;
    // JPEG needs flat blocks to survive compression. Both sides are multiples of 16, so the blocks
    // stay aligned with the JPEG grid after a quarter turn to 32 x 48 as well.
    return lossy ? MakeBlockCard(48, 32) : MakeTestCard(48, 32);
}

Bytes UprightFileFor(OrientedFormat format) { return Encode(format, UprightPictureFor(format)); }

Bytes StoredFileFor(OrientedFormat format, zelvane::Orientation orientation) {
    return Encode(format, StoredAs(UprightPictureFor(format), orientation));
}

std::vector<OrientedFile> OrientationTable() {
    std::vector<OrientedFile> table;
    for (int f = 0; f < 4; ++f)
        for (int tag = 1; tag <= 8; ++tag) {
            const auto format = static_cast<OrientedFormat>(f);
            const auto orientation = static_cast<zelvane::Orientation>(tag);
            table.push_back({std::string(kFormatNames[f]) + "-" + std::to_string(tag) + kExtensions[f], format,
                             orientation, OrientedFileOf(format, orientation)});
        }
    return table;
}

}  // namespace test_support
