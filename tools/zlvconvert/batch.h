#pragma once
// The whole of zlvconvert above the platform: parses the command line, runs
// the batch or --info, reports one line per file and returns the exit status.

#include <ostream>
#include <string>
#include <vector>

#include "file_system.h"
#include "picture_decoder.h"

namespace zelvane {

constexpr int kExitSuccess = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// args excludes the program name. Progress and failures go to `log`, --help,
// --version and --info results to `out`. Never throws for a bad input: each
// failure is reported and the batch goes on.
int RunZlvconvert(const std::vector<std::string>& args, PictureDecoder& decoder, FileSystem& files,
                  std::ostream& out, std::ostream& log);

}  // namespace zelvane
