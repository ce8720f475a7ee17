#pragma once
// Every option that shapes a conversion's outputs, whichever front end took
// it: zlvconvert's command line and the browser module fill the same
// struct, and the rules across options are checked here, once.

#include "c_header.h"
#include "output_formats.h"
#include "picture_converter.h"

namespace zelvane {

struct JobOptions {
    ConvertOptions convert;
    OutputFormat format = OutputFormat::Zlv;
    COutputOptions c;       // --c-name, --c-type, --c-attribute
    bool frames = false;    // --frames: every frame of the one input, NAME-000, NAME-001, ...
    bool testCard = false;  // --test-card: the panel test card instead of an input
};

// The rules between these options, as the command line words them: throws
// OptionValueError "--c-name, --c-type and --c-attribute need --format c",
// "--test-card and --frames cannot be used together".
void CheckJobOptions(const JobOptions& options);

}  // namespace zelvane
