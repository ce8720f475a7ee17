#pragma once
// Integers written into the bytes of hand-made test files: appended at the
// end (Put) or over bytes already there (Set, which throws std::out_of_range
// past the end), little-endian (BMP, TIFF "II", GIF) or big-endian (PNG,
// JPEG, TIFF "MM"); and the CRC that ends a PNG chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void SetBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    bytes.at(at) = static_cast<std::uint8_t>(v >> 8);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v);
}

inline void SetLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// A PNG chunk's CRC-32: zlib's crc32 (test_support links zlib).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace test_support
