#pragma once
// Test pictures made in code, written as files the program opens, and the
// .zlv bytes the program must write for them.
//
// The expected bytes come from the conversion core itself, run on the
// fixture's own pixels along the program's road (fit, copy size, resize,
// encode). For lossless files (BMP, PNG) the program's decoder must give
// back exactly these pixels, so any difference in decoding, channel order,
// row order, resizing or encoding shows as a byte difference.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// Four solid quadrants of distinct colours with a gradient band across the
// top, so flips, mirror images and red/blue swaps all change the output.
zelvane::Picture MakeQuadrants(std::int32_t width, std::int32_t height);
// An asymmetric test card: an "F" in red on blue with a grey ramp.
zelvane::Picture MakeTestCard(std::int32_t width, std::int32_t height);

// 24-bit bottom-up BMP.
Bytes EncodeBmp(const zelvane::Picture& picture);
// 8-bit RGB PNG, no ancillary chunks (no gamma), stored (uncompressed) deflate.
Bytes EncodePng(const zelvane::Picture& picture);

// The picture the program must show (and save) for `source`.
zelvane::Picture ExpectedShown(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen);

// The file the program must write for `source`, opened with the given
// check boxes and saved with `twoBytesAtSave`.
Bytes ExpectedZlv(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen, int twoBytesAtSave);

// Throws std::runtime_error naming the path.
void WriteFileBytes(const std::wstring& path, const Bytes& bytes);
// Empty optional-like: returns false when the file cannot be read.
bool ReadFileBytes(const std::wstring& path, Bytes& bytes);

// "same" or a description of the first difference.
std::string CompareBytes(const Bytes& actual, const Bytes& expected);

}  // namespace e2e
