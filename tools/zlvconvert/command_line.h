#pragma once
// zlvconvert's command line: parsed into options, with every mistake a
// usage error (exit status 2).

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "job_options.h"

namespace zelvane {

// The options that shape the outputs are the job's (job_options.h); the
// rest are the command line's own: files, streams, workers, messages.
struct CommandLine : JobOptions {
    enum class Action { Convert, Info, Help, Version };
    Action action = Action::Convert;
    std::filesystem::path outputFile;    // -o: the one input's output; "-": standard output
    std::filesystem::path outputFolder;  // -d: every output goes here
    bool quiet = false;
    unsigned jobs = 0;         // -j: inputs converted at once; 0: one per usable processor
    // --memory-budget MB: the decoders' large buffers, all workers together.
    std::uint64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
    std::vector<std::filesystem::path> inputs;  // pictures or .zlv files; "-": standard input
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "-", which names standard input as an input and standard output as -o's
// file ("./-" names a file of that name).
bool IsStandardStream(const std::filesystem::path& path);

// args excludes the program name; they are paths so that a Windows program
// hands its UTF-16 arguments over as they came. Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::filesystem::path>& args);

// The --help text.
std::string UsageText();

}  // namespace zelvane
