#include "batch.h"

#include <cctype>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "command_line.h"
#include "fitted_picture.h"
#include "frame_converter.h"
#include "input_stream.h"
#include "output_clashes.h"
#include "output_formats.h"
#include "parallel_runner.h"
#include "picture_decoder.h"
#include "format_readers.h"
#include "picture_converter.h"
#include "preview_size.h"
#include "zlv_input.h"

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

// Up to maxBytes + 1 bytes of input, so that a caller can tell one too long.
std::vector<std::uint8_t> ReadUpTo(InputStream& input, std::size_t maxBytes) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (bytes.size() <= maxBytes) {
        const std::size_t n = input.Read(buffer, std::min(sizeof buffer, maxBytes + 1 - bytes.size()));
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// A regular file's first maxBytes + 1 bytes; anything else is refused at
// once ("no such file", "not a regular file", ...), never waited on.
std::vector<std::uint8_t> ReadFileHead(const fs::path& path, std::size_t maxBytes) {
    FileInputStream input(path);
    return ReadUpTo(input, maxBytes);
}

// Read in blocks and refused as soon as it passes the limit, before the
// bytes past it are kept; only a whole input is gathered into one buffer,
// each block freed as it is copied. Growing one buffer instead would copy
// it at every doubling and, in a 32-bit process, fail to find room for it
// ("out of memory") before the limit is reached.
std::vector<std::uint8_t> ReadStandardInput(std::istream& in) {
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t total = 0;
    for (;;) {
        std::vector<std::uint8_t> block(kBlockBytes);
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        if (got > kMostStandardInputBytes - total)
            throw ConversionError("more than " + std::to_string(kMostStandardInputBytes >> 20) + " MB, too large");
        block.resize(got);
        total += got;
        blocks.push_back(std::move(block));
    }
    if (in.bad())
        throw ConversionError("cannot read");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (std::vector<std::uint8_t>& block : blocks) {
        bytes.insert(bytes.end(), block.begin(), block.end());
        std::vector<std::uint8_t>().swap(block);
    }
    return bytes;
}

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
    const fs::path name = input.stem().native() + fs::path(ExtensionOf(line.format)).native();
    return Joined(line.outputFolder.empty() ? input.parent_path() : line.outputFolder, name);
}

// 8-bit compilers (avr-gcc) take no object beyond 32,767 bytes. Not under
// -q: the header's comment says it too, and a 32-bit firmware's build need
// not hear it at every conversion.
void WarnOfCArraySize(const CommandLine& line, std::size_t bytes, const fs::path& output, std::ostream& log) {
    if (line.format == OutputFormat::C && bytes > kMostCObjectBytes && !line.quiet)
        log << "zlvconvert: warning: " << (IsStandardStream(output) ? "standard output" : output.u8string())
            << ": the array is " << bytes << " bytes, more than the " << kMostCObjectBytes
            << " one object may have with 8-bit compilers such as avr-gcc\n";
}

// The C options with the comment's record of how the data was made.
COutputOptions COptionsFor(const CommandLine& line) { return CRecordingOptions(line.c, line.convert); }

std::vector<std::uint8_t> Formatted(const CommandLine& line, const ConvertedPicture& picture, const fs::path& output,
                                    const fs::path& input, std::ostream& log) {
    CheckCElementType(line.format, line.c.type, picture.mode);
    std::vector<std::uint8_t> bytes =
        EncodeOutput(line.format, picture.zlv, CNamesFor(output, input), SourceNameFor(input), COptionsFor(line),
                     line.convert.panelFix);
    WarnOfCArraySize(line, CArrayBytes(picture.zlv, line.c.type), output, log);
    return bytes;
}

// What --two-bytes did to the width, as the progress line says it.
const char* WidthNote(const ConvertedPicture& picture) {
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
            const ConvertedPicture picture = ConvertInput(input);
            WriteOutput(output, Formatted(m_line, picture, output, input, lines));
            if (!m_line.quiet)
                lines << Counter(index) << ShownInput(input) << " -> " << ShownOutput(output) << " " << picture.width
                      << "x" << picture.height << " mode " << static_cast<int>(picture.mode) << WidthNote(picture)
                      << "\n";
            return {lines.str()};
        } catch (const std::bad_alloc&) {
            lines << Counter(index) << ShownInput(input) << ": out of memory\n";
        } catch (const std::exception& e) {
            lines << Counter(index) << ShownInput(input) << ": " << e.what() << "\n";
        }
        return {lines.str(), true};
    }

    // Standard output gets the bytes as they are; a file is replaced whole.
    void WriteOutput(const fs::path& output, const std::vector<std::uint8_t>& bytes) const {
        if (!IsStandardStream(output))
            return m_files.Write(output, bytes);
        m_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!m_out.flush())
            throw ConversionError("cannot write standard output");
    }

    // A .zlv, told by its content (zlv_input.h), is taken as it is; every
    // other input is converted. Reading a file's head first also refuses
    // what is no regular file before a decoder waits on it.
    ConvertedPicture ConvertInput(const fs::path& input) const {
        if (IsStandardStream(input))
            return ConvertInputBytes(ReadStandardInput(m_in), m_decoder, m_convert);
        std::vector<std::uint8_t> head = ReadFileHead(input, kLongestZlv);
        if (LooksLikeZlv(head.data(), head.size()))
            return ConvertZlv(std::move(head), m_convert);
        return ConvertPicture(*m_decoder.Open(input, m_convert.Limits()), m_convert);
    }

    // --frames: every frame is converted before any file is written, so a
    // damaged frame writes nothing.
    int ConvertEveryFrame() {
        const fs::path& input = m_line.inputs.front();
        const fs::path output = OutputPathFor(m_line, input);
        try {
            const std::vector<ConvertedFrame> frames =
                IsStandardStream(input) ? ConvertFrames(ReadStandardInput(m_in), m_decoder, m_convert)
                                        : ConvertFrames(input, m_decoder, m_convert);
            return m_line.format == OutputFormat::C ? WriteFramesAsC(input, output, frames)
                                                    : WriteFrameFiles(input, output, frames);
        } catch (const std::bad_alloc&) {
            Fail(0, "out of memory");
        } catch (const std::exception& e) {
            Fail(0, e.what());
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

    int WriteFrameFiles(const fs::path& input, const fs::path& output, const std::vector<ConvertedFrame>& frames) {
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < frames.size(); ++i)
            paths.push_back(FramePath(output, i));
        if (!NoClashes(std::vector<fs::path>(paths.size(), ClashPath(input)), paths))
            return kExitSomeFailed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const ConvertedPicture& picture = frames[i].picture;
            m_files.Write(paths[i], Formatted(m_line, picture, paths[i], input, m_log));
            if (!m_line.quiet)
                m_log << "[" << i + 1 << "/" << frames.size() << "] " << ShownInput(input) << " -> "
                      << paths[i].u8string() << " " << picture.width << "x" << picture.height << " mode "
                      << static_cast<int>(picture.mode) << ", " << frames[i].delayMs << " ms"
                      << WidthNote(picture) << "\n";
        }
        return kExitSuccess;
    }

    int WriteFramesAsC(const fs::path& input, const fs::path& output, const std::vector<ConvertedFrame>& frames) {
        if (!NoClashes({ClashPath(input)}, {ClashPath(output)}))
            return kExitSomeFailed;
        std::vector<std::vector<std::uint8_t>> zlvs;
        std::vector<std::int32_t> delays;
        std::size_t arrayBytes = 0;
        for (const ConvertedFrame& frame : frames) {
            CheckCElementType(m_line.format, m_line.c.type, frame.picture.mode);
            zlvs.push_back(frame.picture.zlv);
            delays.push_back(frame.delayMs);
            arrayBytes += CArrayBytes(frame.picture.zlv, m_line.c.type);
        }
        const std::string text = CAnimationFor(zlvs, delays, CNamesFor(output, input), SourceNameFor(input),
                                                COptionsFor(m_line));
        WriteOutput(output, {text.begin(), text.end()});
        WarnOfCArraySize(m_line, arrayBytes, output, m_log);
        const ConvertedPicture& first = frames.front().picture;
        if (!m_line.quiet)
            m_log << ShownInput(input) << " -> " << ShownOutput(output) << " " << first.width << "x" << first.height
                  << " mode " << static_cast<int>(first.mode) << ", " << frames.size() << " frames"
                  << WidthNote(first) << "\n";
        return kExitSuccess;
    }

    // --test-card: the card in the chosen mode and format, to -o's file.
    int WriteTestCard() {
        try {
            const ConvertedPicture card = ConvertTestCard(m_convert);
            const fs::path& output = m_line.outputFile;
            WriteOutput(output, Formatted(m_line, card, output, "the test card", m_log));
            if (!m_line.quiet)
                m_log << "test card -> " << ShownOutput(output) << " " << kPanelEdge << "x" << kPanelEdge << " mode "
                      << static_cast<int>(card.mode) << "\n";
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

const char* OrientationName(Orientation orientation) {
    switch (orientation) {
    case Orientation::Normal: return "normal";
    case Orientation::MirrorX: return "mirror horizontal";
    case Orientation::Rotate180: return "rotate 180";
    case Orientation::MirrorY: return "mirror vertical";
    case Orientation::Transpose: return "transpose";
    case Orientation::Rotate90: return "rotate 90";
    case Orientation::Transverse: return "transverse";
    case Orientation::Rotate270: return "rotate 270";
    }
    return "normal";
}

// "JPEG ", "ICO ", ..., or nothing for a format no decoder here tells.
std::string FormatPrefix(const std::vector<std::uint8_t>& bytes) {
    const char* name = PictureFormatName(bytes.data(), bytes.size());
    return name ? std::string(name) + " " : std::string();
}

// "photo.jpg: JPEG 4000x3000, orientation 6 (rotate 90), upright 3000x4000".
// bytes: the whole of standard input, or a file's first bytes.
void DescribePicture(const fs::path& path, const std::vector<std::uint8_t>& bytes, PictureDecoder& decoder,
                     const CommandLine& line, std::ostream& out) {
    MemoryBudget budget(line.memoryBudgetBytes);
    const DecodeLimits limits{line.convert.maxPixels, &budget};
    const auto reader = IsStandardStream(path) ? decoder.OpenMemory(bytes.data(), bytes.size(), limits)
                                               : decoder.Open(path, limits);
    const Orientation orientation = reader->StoredOrientation();
    out << ShownInput(path) << ": " << FormatPrefix(bytes) << reader->SourceWidth() << "x" << reader->SourceHeight()
        << ", orientation " << static_cast<int>(orientation) << " (" << OrientationName(orientation) << "), upright "
        << UprightWidth(*reader) << "x" << UprightHeight(*reader) << "\n";
}

void DescribeZlv(const fs::path& path, std::vector<std::uint8_t> bytes, std::ostream& out) {
    const ConvertedPicture zlv = ZlvAsItIs(std::move(bytes));
    out << ShownInput(path) << ": mode " << static_cast<int>(zlv.mode) << ", width " << zlv.width << ", height "
        << zlv.height << "\n";
}

int RunInfo(const CommandLine& line, PictureDecoder& decoder, std::istream& in, std::ostream& out, std::ostream& log) {
    bool anyFailed = false;
    for (const fs::path& path : line.inputs) {
        try {
            // Reading first also refuses what is no regular file before a
            // decoder waits on it.
            std::vector<std::uint8_t> bytes =
                IsStandardStream(path) ? ReadStandardInput(in) : ReadFileHead(path, kLongestZlv);
            if (LooksLikeZlv(bytes.data(), bytes.size()))
                DescribeZlv(path, std::move(bytes), out);
            else
                DescribePicture(path, bytes, decoder, line, out);
        } catch (const std::bad_alloc&) {
            log << ShownInput(path) << ": out of memory\n";
            anyFailed = true;
        } catch (const std::exception& e) {
            log << ShownInput(path) << ": " << e.what() << "\n";
            anyFailed = true;
        }
    }
    return anyFailed ? kExitSomeFailed : kExitSuccess;
}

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
