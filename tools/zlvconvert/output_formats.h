#pragma once
// What zlvconvert writes for one converted picture: the .zlv bytes
// themselves, a C header holding them, or a PNG of what the panel shows.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace zelvane {

enum class OutputFormat { Zlv, C, Png };

// "zlv", "c", "png"; false for any other name.
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

// The file name extension, dot included: ".zlv", ".h", ".png".
const char* ExtensionOf(OutputFormat format);

// The C identifier made from an output file's name: its stem with every
// character outside [A-Za-z0-9_] turned into '_', and "zlv_" put in front of
// one that would start with a digit or '_', be empty or be a C keyword.
std::string CIdentifierFor(const std::string& outputPath);

// A C header: include guard, NAME_WIDTH, NAME_HEIGHT and NAME_MODE defines and
// `static const unsigned char NAME[]` with exactly the .zlv bytes, under a
// comment naming the source. Expects a well-formed .zlv (throws
// MalformedLcdBitmapError otherwise).
std::string CHeaderFor(const std::vector<std::uint8_t>& zlv, const std::string& outputPath,
                       const std::string& sourceName);

// A PNG (8-bit RGB, no compression) of the picture the panel shows for these
// .zlv bytes, each 4-bit channel n as n x 17. Throws MalformedLcdBitmapError,
// and std::invalid_argument for a picture of width or height 0.
std::vector<std::uint8_t> PanelPreviewPng(const std::vector<std::uint8_t>& zlv);

// A PNG of any picture: 8-bit RGB, stored (uncompressed) deflate blocks.
// Throws std::invalid_argument for an empty picture, which PNG cannot hold.
std::vector<std::uint8_t> EncodePng(const Picture& picture);

}  // namespace zelvane
