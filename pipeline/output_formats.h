#pragma once
// What a converted picture is written as: the .zlv bytes themselves, C
// source holding them (c_header.h), a PNG of what the panel shows, or a PNG
// sheet of what it shows under each common wiring fault. Bytes in, bytes
// out: the command line and the browser write what these return.

#include <cstdint>
#include <string>
#include <vector>

#include "c_header.h"

namespace zelvane {

enum class OutputFormat { Zlv, C, Png, Wiring };

// The file name extension, dot included: ".zlv", ".h", ".png" (for wiring too).
const char* ExtensionOf(OutputFormat format);

// A PNG (8-bit RGB) of the picture the panel shows for these .zlv bytes,
// each 4-bit channel n as n x 17. Throws MalformedLcdBitmapError, and
// std::invalid_argument for a picture of width or height 0.
std::vector<std::uint8_t> PanelPreviewPng(const std::vector<std::uint8_t>& zlv);

// A PNG of WiringSheet(zlv) (wiring_sheet.h). Throws MalformedLcdBitmapError.
std::vector<std::uint8_t> WiringSheetPng(const std::vector<std::uint8_t>& zlv);

// The output file's bytes for one .zlv. cNames is the name the C output's
// identifiers come from (CHeaderFor's outputPath), sourceName what its
// comment says it was made from; both serve the C format only. Throws as
// the format's encoder does.
std::vector<std::uint8_t> EncodeOutput(OutputFormat format, const std::vector<std::uint8_t>& zlv,
                                       const std::string& cNames, const std::string& sourceName,
                                       const COutputOptions& c = {});

}  // namespace zelvane
