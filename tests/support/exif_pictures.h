#pragma once
// Pictures that carry an orientation, for the tests of turning photos
// upright: Exif blocks built entry by entry (so a test can damage any field),
// put into PNG and JPEG files whose bytes are otherwise the encoder's, and
// the stored pixels a camera would write for an upright picture.

#include <cstdint>
#include <vector>

#include "orientation.h"
#include "picture.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

enum class ByteOrder { Little, Big };  // "II", "MM"

struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type;   // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
    std::uint32_t count;
    std::uint32_t value;  // a SHORT in the field's first two bytes, else 32 bits
};

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// A TIFF-structured block: header, IFD0 at ifdOffset (padding up to it),
// the entries in the order given, and a next-IFD offset of 0.
Bytes TiffBlock(ByteOrder order, const std::vector<ExifEntry>& entries, std::uint32_t ifdOffset = 8);

// A camera's IFD0: make, orientation (SHORT, count 1) and resolution unit.
Bytes ExifBlock(std::uint16_t orientation, ByteOrder order);

// The JPEG with an APP1 "Exif\0\0" + exif segment right after its SOI.
Bytes WithJpegExif(const Bytes& jpeg, const Bytes& exif);

enum class ChunkPlace { BeforeData, AfterData };
// The PNG with an eXIf chunk before its first IDAT, or after its last.
Bytes WithPngExif(const Bytes& png, const Bytes& exif, ChunkPlace place = ChunkPlace::BeforeData);

// The pixels as stored under `orientation` for a picture that stands as
// `upright`, worked out from the tag's definition of where the stored row 0
// and column 0 go.
zelvane::Picture StoredAs(const zelvane::Picture& upright, zelvane::Orientation orientation);

// Flat 16 x 16 blocks of distinct colours, each channel in the middle of
// its 4-bit level: a JPEG at quality 100 without subsampling decodes it
// within a level's margin, so its .zlv is exact. Sides multiples of 16.
zelvane::Picture MakeBlockCard(std::int32_t width, std::int32_t height);

}  // namespace test_support
