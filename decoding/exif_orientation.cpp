#include "exif_orientation.h"

#include <cstring>

namespace zelvane {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntryBytes = 12;
constexpr char kExifPrefix[] = {'E', 'x', 'i', 'f', '\0', '\0'};

// Reads numbers in the block's byte order; every read is checked by the caller.
class TiffBytes {
public:
    TiffBytes(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    // True when [offset, offset + bytes) lies inside the block. 64-bit sums:
    // on the 32-bit build an offset near 4 GB would wrap a size_t.
    bool Holds(std::uint64_t offset, std::uint64_t bytes) const { return offset + bytes <= m_size; }

    std::uint16_t U16(std::size_t offset) const {
        const std::uint8_t* p = m_data + offset;
        return static_cast<std::uint16_t>(m_bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
    }
    std::uint32_t U32(std::size_t offset) const {
        const std::uint32_t high = U16(offset), low = U16(offset + 2);
        return m_bigEndian ? (high << 16) | low : (low << 16) | high;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_bigEndian;
};

}  // namespace

Orientation ExifOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 8)
        return Orientation::Normal;
    const bool little = data[0] == 'I' && data[1] == 'I';
    const bool big = data[0] == 'M' && data[1] == 'M';
    if (!little && !big)
        return Orientation::Normal;
    const TiffBytes block(data, size, big);
    if (block.U16(2) != 42)
        return Orientation::Normal;
    // IFD0 after the header: an offset into the header itself is damage.
    const std::uint32_t ifd = block.U32(4);
    if (ifd < 8 || !block.Holds(ifd, 2))
        return Orientation::Normal;
    const std::uint16_t entries = block.U16(ifd);
    if (!block.Holds(std::uint64_t{ifd} + 2, std::uint64_t{entries} * kEntryBytes))
        return Orientation::Normal;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * kEntryBytes;
        if (block.U16(entry) != kOrientationTag)
            continue;
        if (block.U16(entry + 2) != kTypeShort || block.U32(entry + 4) != 1)
            return Orientation::Normal;
        return OrientationFromTag(block.U16(entry + 8));
    }
    return Orientation::Normal;
}

bool IsExifApp1(const std::uint8_t* data, std::size_t size) {
    return data && size >= sizeof kExifPrefix && std::memcmp(data, kExifPrefix, sizeof kExifPrefix) == 0;
}

Orientation ExifApp1Orientation(const std::uint8_t* data, std::size_t size) {
    if (!IsExifApp1(data, size))
        return Orientation::Normal;
    return ExifOrientation(data + sizeof kExifPrefix, size - sizeof kExifPrefix);
}

}  // namespace zelvane
