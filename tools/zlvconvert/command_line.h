#pragma once
// zlvconvert's command line: parsed into options, with every mistake a
// usage error (exit status 2).

#include <stdexcept>
#include <string>
#include <vector>

#include "output_formats.h"
#include "picture_converter.h"

namespace zelvane {

struct CommandLine {
    enum class Action { Convert, Info, Help, Version };
    Action action = Action::Convert;
    ConvertOptions convert;
    OutputFormat format = OutputFormat::Zlv;
    std::string outputFile;    // -o: the one input's output
    std::string outputFolder;  // -d: every output goes here
    bool quiet = false;
    unsigned jobs = 0;         // -j: inputs converted at once; 0: one per usable processor
    bool testCard = false;  // --test-card: the panel test card instead of inputs
    bool frames = false;    // --frames: every frame of the one input, NAME-000, NAME-001, ...
    COutputOptions c;       // --c-name, --c-type, --c-attribute
    std::vector<std::string> inputs;  // pictures, or .zlv files for --info
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args excludes the program name. Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace zelvane
