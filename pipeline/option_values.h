#pragma once
// The values the conversion options take, as words: the one place the
// front ends' vocabulary (zlvconvert's command line, the browser module's
// options, which use the same words) meets the core's enums and limits.
// Each throws OptionValueError with the text a user sees, naming the
// option as the command line spells it: "unknown --round 'x' (truncate or
// nearest)".

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "c_header.h"
#include "dither.h"
#include "level_rounding.h"
#include "output_formats.h"
#include "panel_faults.h"
#include "picture_turn.h"

namespace zelvane {

class OptionValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

OutputFormat OutputFormatNamed(const std::string& text);    // --format
DitherMethod DitherMethodNamed(const std::string& text);    // --dither
LevelRounding LevelRoundingNamed(const std::string& text);  // --round
CElementType CElementTypeNamed(const std::string& text);    // --c-type
Rotation RotationNamed(const std::string& text);            // --rotate: 90, 180 or 270
Flip FlipNamed(const std::string& text);                    // --flip: horizontal or vertical
PanelFaults PanelFaultsFrom(const std::string& text);       // --panel-fix: a list of fault names
std::int64_t MaxPixelsFrom(const std::string& text);        // --max-pixels: a positive whole number
std::string CNameFrom(const std::string& text);             // --c-name: a C identifier
std::string CAttributeFrom(const std::string& text);        // --c-attribute: printable, one line
// The browser's alsoFormats: a comma-separated list of --format's words.
std::vector<OutputFormat> OutputFormatsNamed(const std::string& text);

// The words each of the readers above takes, as its refusal lists them.
std::vector<std::string> OutputFormatWords();
std::vector<std::string> DitherMethodWords();
std::vector<std::string> LevelRoundingWords();
std::vector<std::string> CElementTypeWords();  // not the default, unsigned char, which has no word
std::vector<std::string> RotationWords();
std::vector<std::string> FlipWords();
std::vector<std::string> PanelFaultWords();    // in the panel's order

}  // namespace zelvane
