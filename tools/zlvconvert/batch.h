#pragma once
// The whole of zlvconvert above the platform: parses the command line, runs
// the batch or --info, reports one line per file and returns the exit status.

#include <filesystem>
#include <istream>
#include <ostream>
#include <vector>

#include "atomic_output.h"
#include "picture_reader.h"
#include "standard_input.h"

namespace zelvane {

constexpr int kExitSuccess = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;


// args excludes the program name. `in` is read for an input of "-"; `out`
// gets --help, --version and --info results, and the output of -o - (binary:
// nothing else is written there then); progress and failures go to `log`.
// Never throws for a bad input: each failure is reported and the batch goes on.
int RunZlvconvert(const std::vector<std::filesystem::path>& args, PictureDecoder& decoder, AtomicOutput& files,
                  std::istream& in, std::ostream& out, std::ostream& log);

}  // namespace zelvane
