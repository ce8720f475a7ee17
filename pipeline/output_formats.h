#pragma once
// What a converted picture is written as: the .zlv bytes themselves, C
// source holding them (c_header.h), a PNG of what the panel shows, or a PNG
// sheet of what it shows under each common wiring fault. Bytes in, bytes
// out: the command line and the browser write what these return.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "c_header.h"
#include "lcd_bitmap_file.h"
#include "panel_faults.h"
#include "picture_converter.h"

namespace zelvane {

enum class OutputFormat { Zlv, C, Png, Wiring };

// The file name extension, dot included: ".zlv", ".h", ".png" (for wiring too).
const char* ExtensionOf(OutputFormat format);

// A PNG (8-bit RGB) of the picture a panel with these faults shows for
// these .zlv bytes, each 4-bit channel n as n x 17: for a file made with
// --panel-fix of the same faults, the right picture. Throws
// MalformedLcdBitmapError, and std::invalid_argument for a picture of width
// or height 0.
std::vector<std::uint8_t> PanelPreviewPng(const std::vector<std::uint8_t>& zlv, const PanelFaults& faults = {});

// A PNG of WiringSheet(zlv, faults) (wiring_sheet.h). Throws MalformedLcdBitmapError.
std::vector<std::uint8_t> WiringSheetPng(const std::vector<std::uint8_t>& zlv, const PanelFaults& faults = {});

// The output file's bytes for one .zlv. cNames is the name the C output's
// identifiers come from (CHeaderFor's outputPath), sourceName what its
// comment says it was made from; both serve the C format only. The PNG
// and the wiring sheet show the bytes through the panel's faults (the
// --panel-fix the .zlv was made with). Throws as the format's encoder does.
std::vector<std::uint8_t> EncodeOutput(OutputFormat format, const std::vector<std::uint8_t>& zlv,
                                       const std::string& cNames, const std::string& sourceName,
                                       const COutputOptions& c = {}, const PanelFaults& panel = {});

// "-": an input of standard input, an output to standard output.
bool IsStandardStreamName(const std::filesystem::path& path);

// The C output's names for an output made from an input, as every front
// end names them: from the output file's name; for standard output ("-"),
// which has none, from the input's ("zlv.h" for standard input, "-").
std::string CNamesFor(const std::filesystem::path& output, const std::filesystem::path& input);

// What the C output's comment says it was made from: the input's file name,
// or "standard input".
std::string SourceNameFor(const std::filesystem::path& input);

// uint16_t words are mode-4 pixels: throws ConversionError for C output of
// that type from a mode-2 picture or .zlv.
void CheckCElementType(OutputFormat format, CElementType type, LcdMode mode);

// The C options with the comment's record of how the data was made: the
// options that shape it, as the command line spells them, and the panel's
// faults. Every program's C output takes its options through this.
COutputOptions CRecordingOptions(COutputOptions c, const ConvertOptions& options);

}  // namespace zelvane
