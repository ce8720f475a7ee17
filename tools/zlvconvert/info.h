#pragma once
// zlvconvert --info: what each input is (its format, size and orientation,
// or a .zlv's mode and size), one line each, nothing converted.

#include <istream>
#include <ostream>

#include "command_line.h"
#include "picture_reader.h"

namespace zelvane {

// Lines to `out`, failures to `log`; returns the exit status (batch.h's).
int RunInfo(const CommandLine& line, PictureDecoder& decoder, std::istream& in, std::ostream& out, std::ostream& log);

}  // namespace zelvane
