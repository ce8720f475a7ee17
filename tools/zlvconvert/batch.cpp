#include "batch.h"

#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "command_line.h"
#include "conversion_job.h"
#include "info.h"
#include "output_clashes.h"
#include "output_formats.h"
#include "parallel_runner.h"
#include "preview_size.h"
#include "standard_input.h"

#ifndef ZELVANE_VERSION
#define ZELVANE_VERSION "unknown"
#endif

namespace zelvane {

namespace {

namespace fs = std::filesystem;

const char kUsageHint[] = "Try 'zlvconvert --help' for more.\n";

// A path as messages show it: UTF-8, or what "-" stands for.
std::string ShownInput(const fs::path& path) { return IsStandardStream(path) ? "standard input" : path.u8string(); }
std::string ShownOutput(const fs::path& path) { return IsStandardStream(path) ? "standard output" : path.u8string(); }

// folder/name with the separator the folder already uses, so that a Windows
// path reads C:\out\x.zlv and out/x.zlv reads the same on every system.
fs::path Joined(const fs::path& folder, const fs::path& name) {
    fs::path::string_type text = folder.native();
    if (text.empty())
        return name;
#ifdef _WIN32
    const auto separator = text.find_last_of(L"/\\");
#else
    const auto separator = text.find_last_of('/');
#endif
    if (separator != text.size() - 1)
        text += separator == fs::path::string_type::npos ? fs::path::value_type('/') : text[separator];
    return text + name.native();
}

fs::path OutputPathFor(const CommandLine& line, const fs::path& input) {
    if (!line.outputFile.empty())
        return line.outputFile;
    return Joined(line.outputFolder.empty() ? input.parent_path() : line.outputFolder, OutputNameFor(input, line.format));
}

// 8-bit compilers (avr-gcc) take no object beyond 32,767 bytes. Not under
// -q: the header's comment says it too, and a 32-bit firmware's build need
// not hear it at every conversion.
void WarnOfCArraySize(const CommandLine& line, const JobOutput& made, std::ostream& log) {
    if (made.cArrayBytes > kMostCObjectBytes && !line.quiet)
        log << "zlvconvert: warning: " << ShownOutput(made.fileName) << ": the array is " << made.cArrayBytes
            << " bytes, more than the " << kMostCObjectBytes
            << " one object may have with 8-bit compilers such as avr-gcc\n";
}

// What --two-bytes did to the width, as the progress line says it.
const char* WidthNote(const JobOutput& picture) {
    if (picture.widthAdjusted)
        return " (odd width made even)";
    if (picture.oddWidthKept)
        return " (odd width kept: 1 pixel wide)";
    return "";
}

// Standard input and output take part in no clash.
fs::path ClashPath(const fs::path& path) { return IsStandardStream(path) ? fs::path() : path; }

class Batch {
public:
    // budget: the run's, which every worker's view shares.
    Batch(const CommandLine& line, MemoryBudget& budget, PictureDecoder& decoder, AtomicOutput& files,
          std::istream& in, std::ostream& out, std::ostream& log)
        : m_line(line), m_budget(budget), m_convert(line.convert), m_decoder(decoder), m_files(files), m_in(in),
          m_out(out), m_log(log) {
        m_convert.budget = &m_budget;
    }

    // Every output in place, then each folder they went to synced once.
    int Run() {
        int status = WriteOutputs();
        for (const std::string& failure : m_files.SyncFolders()) {
            m_log << "zlvconvert: " << failure << "\n";
            status = kExitSomeFailed;
        }
        return status;
    }

private:
    int WriteOutputs() {
        if (const auto usage = OutputUsageError()) {
            m_log << "zlvconvert: " << *usage << "\n" << kUsageHint;
            return kExitUsage;
        }
        if (m_line.testCard)
            return WriteTestCard();
        std::error_code error;
        // A -d folder that does not exist yet is made, parents and all, before any input is read.
        if (!m_line.outputFolder.empty() && !fs::is_directory(m_line.outputFolder, error)) {
            // The cause is create_directories' own: a second look would overwrite it.
            fs::create_directories(m_line.outputFolder, error);
            std::error_code made;
            if (error || !fs::is_directory(m_line.outputFolder, made)) {
                m_log << "zlvconvert: " << m_line.outputFolder.u8string() << ": cannot make the folder ("
                      << (error ? error.message() : std::string("not a folder")) << ")\n";
                return kExitSomeFailed;
            }
        }
        if (m_line.frames)
            return ConvertEveryFrame();
        std::vector<fs::path> inputs;
        std::vector<fs::path> outputs;
        for (const fs::path& input : m_line.inputs) {
            inputs.push_back(ClashPath(input));
            outputs.push_back(ClashPath(OutputPathFor(m_line, input)));
        }
        if (!NoClashes(inputs, outputs))
            return kExitSomeFailed;
        const std::size_t failed = ConvertAll();
        if (m_line.inputs.size() > 1 && !m_line.quiet)
            m_log << m_line.inputs.size() - failed << " converted, " << failed << " failed\n";
        return failed == 0 ? kExitSuccess : kExitSomeFailed;
    }

    // Outputs named in a way that cannot work, found before any input is read.
    std::optional<std::string> OutputUsageError() const {
        std::error_code error;
        if (!IsStandardStream(m_line.outputFile) && fs::is_directory(m_line.outputFile, error))
            return "-o " + m_line.outputFile.u8string() + ": is a folder; -o names the output file (-d names a folder)";
        if (!m_line.outputFolder.empty() && fs::exists(fs::symlink_status(m_line.outputFolder, error)) &&
            !fs::is_directory(m_line.outputFolder, error))
            return "-d " + m_line.outputFolder.u8string() + ": not a folder";
        return std::nullopt;
    }

    std::string Counter(std::size_t index) const {
        return "[" + std::to_string(index + 1) + "/" + std::to_string(m_line.inputs.size()) + "] ";
    }

    // What converting an input gave: its line, a progress line or its failure.
    struct Outcome {
        std::string line;
        bool failed = false;
    };

    // One worker per input on -j threads (the calling thread alone for -j 1
    // or a single input), each writing its own output; the lines are printed
    // in input order, each once its output is in place. Returns how many failed.
    std::size_t ConvertAll() {
        OrderedRunLimits limits;
        limits.threads = m_line.jobs != 0 ? m_line.jobs : UsableProcessorCount();
        limits.window = 4 * std::size_t{limits.threads};
        std::size_t failed = 0;
        RunInOrder<Outcome>(
            m_line.inputs.size(), limits, [&](std::size_t i) { return ConvertOne(i); },
            [&](std::size_t, const Outcome& outcome) {
                m_log << outcome.line << std::flush;
                failed += outcome.failed ? 1 : 0;
            });
        return failed;
    }

    Outcome ConvertOne(std::size_t index) const {
        const fs::path& input = m_line.inputs[index];
        const fs::path output = OutputPathFor(m_line, input);
        std::ostringstream lines;  // its warnings, then its progress line or its failure
        try {
            const JobOutput made = std::move(Convert(input, output).outputs.front());
            WarnOfCArraySize(m_line, made, lines);
            WriteOutput(output, made.bytes);
            if (!m_line.quiet)
                lines << Counter(index) << ShownInput(input) << " -> " << ShownOutput(output) << " " << made.width
                      << "x" << made.height << " mode " << static_cast<int>(made.mode) << WidthNote(made) << "\n";
            return {lines.str()};
        } catch (const std::exception& e) {
            lines << Counter(index) << ShownInput(input) << ": " << FailureOf(e).text << "\n";
        }
        return {lines.str(), true};
    }

    // The job for one input: a file is opened once, by the job (which also
    // refuses what is no regular file before a decoder waits on it);
    // standard input is read here, whole, within its limit.
    ConversionResult Convert(const fs::path& input, const fs::path& output) const {
        ConversionRequest request;
        request.inputName = input;
        request.outputName = output;
        request.options = m_line;
        request.options.convert = m_convert;
        if (IsStandardStream(input))
            request.bytes = ReadStandardInput(m_in);
        else
            request.file = input;
        return RunConversionJob(std::move(request), m_decoder);
    }

    // Standard output gets the bytes as they are; a file is replaced whole.
    void WriteOutput(const fs::path& output, const std::vector<std::uint8_t>& bytes) const {
        if (!IsStandardStream(output))
            return m_files.Write(output, bytes);
        m_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!m_out.flush())
            throw ConversionError("cannot write standard output");
    }

    // --frames: every frame is converted before any file is written, so a
    // damaged frame writes nothing.
    int ConvertEveryFrame() {
        const fs::path& input = m_line.inputs.front();
        try {
            const ConversionResult frames = Convert(input, OutputPathFor(m_line, input));
            return m_line.format == OutputFormat::C ? WriteFramesAsC(input, frames)
                                                    : WriteFrameFiles(input, frames.outputs);
        } catch (const std::exception& e) {
            Fail(0, FailureOf(e).text);
        }
        return kExitSomeFailed;
    }

    // False, after naming them, when outputs would clash.
    bool NoClashes(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs) {
        const std::vector<std::string> clashes = OutputClashes(inputs, outputs);
        for (const std::string& clash : clashes)
            m_log << "zlvconvert: " << clash << "\n";
        if (!clashes.empty())
            m_log << "zlvconvert: nothing converted\n";
        return clashes.empty();
    }

    int WriteFrameFiles(const fs::path& input, const std::vector<JobOutput>& frames) {
        std::vector<fs::path> paths;
        for (const JobOutput& frame : frames)
            paths.push_back(frame.fileName);
        if (!NoClashes(std::vector<fs::path>(paths.size(), ClashPath(input)), paths))
            return kExitSomeFailed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const JobOutput& frame = frames[i];
            m_files.Write(frame.fileName, frame.bytes);
            if (!m_line.quiet)
                m_log << "[" << i + 1 << "/" << frames.size() << "] " << ShownInput(input) << " -> "
                      << frame.fileName.u8string() << " " << frame.width << "x" << frame.height << " mode "
                      << static_cast<int>(frame.mode) << ", " << frame.delayMs << " ms" << WidthNote(frame) << "\n";
        }
        return kExitSuccess;
    }

    // The frames' C file: the first frame's size and mode stand for all.
    int WriteFramesAsC(const fs::path& input, const ConversionResult& frames) {
        const JobOutput& all = frames.outputs.front();
        if (!NoClashes({ClashPath(input)}, {ClashPath(all.fileName)}))
            return kExitSomeFailed;
        WriteOutput(all.fileName, all.bytes);
        WarnOfCArraySize(m_line, all, m_log);
        if (!m_line.quiet)
            m_log << ShownInput(input) << " -> " << ShownOutput(all.fileName) << " " << all.width << "x" << all.height
                  << " mode " << static_cast<int>(all.mode) << ", " << frames.frameCount << " frames" << WidthNote(all)
                  << "\n";
        return kExitSuccess;
    }

    // --test-card: the card in the chosen mode and format, to -o's file.
    int WriteTestCard() {
        try {
            ConversionRequest request;
            request.outputName = m_line.outputFile;
            request.options = m_line;
            const JobOutput card = std::move(RunConversionJob(std::move(request), m_decoder).outputs.front());
            WarnOfCArraySize(m_line, card, m_log);
            WriteOutput(card.fileName, card.bytes);
            if (!m_line.quiet)
                m_log << "test card -> " << ShownOutput(card.fileName) << " " << kPanelEdge << "x" << kPanelEdge
                      << " mode " << static_cast<int>(card.mode) << "\n";
            return kExitSuccess;
        } catch (const std::exception& e) {
            m_log << "test card: " << e.what() << "\n";
        }
        return kExitSomeFailed;
    }

    void Fail(std::size_t index, const std::string& cause) {
        m_log << Counter(index) << ShownInput(m_line.inputs[index]) << ": " << cause << "\n";
    }

    const CommandLine& m_line;
    MemoryBudget& m_budget;
    ConvertOptions m_convert;  // the line's, with m_budget
    PictureDecoder& m_decoder;
    AtomicOutput& m_files;
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_log;
};

}  // namespace

int RunZlvconvert(const std::vector<fs::path>& args, PictureDecoder& decoder, AtomicOutput& files, std::istream& in,
                  std::ostream& out, std::ostream& log) {
    CommandLine line;
    try {
        line = ParseCommandLine(args);
    } catch (const UsageError& e) {
        log << "zlvconvert: " << e.what() << "\n" << kUsageHint;
        return kExitUsage;
    }
    switch (line.action) {
    case CommandLine::Action::Help:
        out << UsageText();
        return kExitSuccess;
    case CommandLine::Action::Version:
        out << "zlvconvert " ZELVANE_VERSION "\n";
        return kExitSuccess;
    case CommandLine::Action::Info:
        return RunInfo(line, decoder, in, out, log);
    case CommandLine::Action::Convert:
        break;
    }
    // One budget for the run: every worker's large decode buffers together.
    MemoryBudget budget(line.memoryBudgetBytes);
    return Batch(line, budget, decoder, files, in, out, log).Run();
}

}  // namespace zelvane
