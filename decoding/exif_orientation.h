#pragma once
// The orientation tag (0x0112) of a picture's Exif data, read without
// trusting a byte of it: every offset and count is checked against the
// block, and anything damaged, cut short or out of range gives Normal.
//
// The block is TIFF-structured, as a PNG's eXIf chunk holds it and a JPEG's
// APP1 holds it after "Exif\0\0":
//
//   0  "II" (little-endian) or "MM" (big-endian)
//   2  42, in that byte order
//   4  offset of IFD0 from the block's start (32 bits)
//   IFD0: entry count (16 bits), then 12-byte entries:
//     tag (16), type (16; 3 = SHORT), count (32), value or offset (32);
//     a single SHORT sits in the first two bytes of the value field.

#include <cstddef>
#include <cstdint>

#include "orientation.h"

namespace zelvane {

// The orientation IFD0 of this TIFF-structured block gives; Normal when it
// gives none, or none that can be trusted. Never reads outside the block.
Orientation ExifOrientation(const std::uint8_t* data, std::size_t size);

// True when a JPEG APP1 segment's payload is an Exif one ("Exif\0\0").
bool IsExifApp1(const std::uint8_t* data, std::size_t size);

// The orientation of a JPEG APP1 payload: ExifOrientation of what follows
// "Exif\0\0", Normal for any other APP1 (XMP, say).
Orientation ExifApp1Orientation(const std::uint8_t* data, std::size_t size);

}  // namespace zelvane
