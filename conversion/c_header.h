#pragma once
// A .zlv as C source: a header (or a .c file) holding the bytes, or an
// animation's frames, for firmware to build in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panel_format.h"

namespace zelvane {

// The C identifier made from an output file's name: its stem with every
// character outside [A-Za-z0-9_] turned into '_', and "zlv_" put in front of
// one that would start with a digit or '_', be empty or be a C keyword.
std::string CIdentifierFor(const std::string& outputPath);

// The element type of the C array: the default keeps the header free of
// <stdint.h>; Uint16 holds one 0x0RGB word per pixel and serves mode 4 only.
enum class CElementType { UnsignedChar, Uint8, Uint16 };

struct COutputOptions {
    std::string name;       // the array's identifier; empty: CIdentifierFor(output path)
    CElementType type = CElementType::UnsignedChar;
    std::string attribute;  // put between the array's name and " = {", e.g. a section attribute
    // What the comment records of how the data was made: the conversion
    // options as zlvconvert spells them ("--two-bytes --rotate 90"), and the
    // panel faults the data makes up for ("bytes,mirrored"), which keep
    // uint16_t words from being 0x0RGB. Empty: the defaults, no faults.
    std::string madeWith;
    std::string panelFaults;
};

// Letters, digits and '_', not starting with a digit, and neither a C
// keyword nor a type name the C output uses (uint8_t, uint16_t).
bool IsValidCIdentifier(const std::string& name);

// Text that keeps the C output on its lines: printable ASCII, not empty.
bool IsValidCAttribute(const std::string& text);

// The most bytes one object may have with 8-bit compilers such as avr-gcc.
constexpr std::size_t kMostCObjectBytes = 32767;

// The bytes the C array of this .zlv takes: the file's with a byte type, its
// pixels' with Uint16. Past kMostCObjectBytes the output's comment says so.
std::size_t CArrayBytes(const std::vector<std::uint8_t>& zlv, CElementType type);

// C source: include guard, NAME_WIDTH, NAME_HEIGHT and NAME_MODE defines and
// the array, under a comment naming the source. With a byte type the array
// holds exactly the .zlv bytes; with Uint16 it holds the pixels only, as
// words. The array is `static const` (a header any number of files may
// include) unless the output's name ends in ".c", where it is a definition
// with external linkage for other files to declare `extern`. Throws
// MalformedLcdBitmapError for malformed .zlv bytes, and
// std::invalid_argument for Uint16 with a mode-2 file or one of no pixels.
std::string CHeaderFor(const std::vector<std::uint8_t>& zlv, const std::string& outputPath,
                       const std::string& sourceName, const COutputOptions& options = {});

// C source of an animation's frames, in CHeaderFor's style: NAME holds
// every frame back to back (each a whole .zlv, or with Uint16 its pixel
// words), NAME_offsets[i] is where frame i starts in NAME (in elements),
// NAME_delays_ms[i] its delay; NAME_WIDTH, NAME_HEIGHT, NAME_MODE,
// NAME_FRAME_COUNT and NAME_FRAME_SIZE (elements a frame) are defined. The
// attribute goes on all three arrays. Throws as CHeaderFor, and
// std::invalid_argument for no frames, frames of different headers or a
// delay list of another length.
std::string CAnimationFor(const std::vector<std::vector<std::uint8_t>>& frames, const std::vector<std::int32_t>& delaysMs,
                          const std::string& outputPath, const std::string& sourceName,
                          const COutputOptions& options = {});

// C source of a panel's raw data (panel_format.h), in CHeaderFor's style:
// NAME_WIDTH, NAME_HEIGHT, NAME_FORMAT (the format's name as a string) and
// NAME_FORMAT_<FORMAT> (1; "mono-pages" gives NAME_FORMAT_MONO_PAGES) are
// defined, the comment names the panel and the bytes' layout. With a byte
// type the array holds exactly the data; Uint16 holds one word a pixel,
// its first byte high, for rgb565 and rgb444's two-byte pixels only.
// Throws std::invalid_argument for data of another length than the
// layout's, and for Uint16 with another format or no pixels.
std::string CPanelDataFor(const std::vector<std::uint8_t>& data, const std::string& panelName, PanelFormat format,
                          std::int32_t width, std::int32_t height, bool twoBytePixels, const std::string& outputPath,
                          const std::string& sourceName, const COutputOptions& options = {});

// C source of an animation's frames of a panel's raw data, as CAnimationFor
// for the .zlv: NAME holds the frames back to back (bytes, or with Uint16
// words as CPanelDataFor's), NAME_offsets[i] and NAME_delays_ms[i] as
// there; NAME_WIDTH, NAME_HEIGHT, NAME_FORMAT, NAME_FORMAT_<FORMAT>,
// NAME_FRAME_COUNT and NAME_FRAME_SIZE (elements a frame) are defined.
// Throws as CPanelDataFor for any frame, and std::invalid_argument for no
// frames or a delay list of another length.
std::string CPanelAnimationFor(const std::vector<std::vector<std::uint8_t>>& frames,
                               const std::vector<std::int32_t>& delaysMs, const std::string& panelName,
                               PanelFormat format, std::int32_t width, std::int32_t height, bool twoBytePixels,
                               const std::string& outputPath, const std::string& sourceName,
                               const COutputOptions& options = {});

}  // namespace zelvane
