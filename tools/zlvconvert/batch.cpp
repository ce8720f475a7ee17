#include "batch.h"

#include <filesystem>

#include <cctype>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "command_line.h"
#include "fitted_picture.h"
#include "frame_converter.h"
#include "lcd_bitmap_reader.h"
#include "output_formats.h"
#include "output_groups.h"
#include "parallel_runner.h"
#include "picture_formats.h"
#include "picture_converter.h"
#include "preview_size.h"
#include "test_card.h"

#ifndef ZELVANE_VERSION
#define ZELVANE_VERSION "unknown"
#endif

namespace zelvane {

namespace {

const char kUsageHint[] = "Try 'zlvconvert --help' for more.\n";

bool NamesZlvFile(const std::string& path) {
    const std::string name = FileNameOf(path);
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".zlv";
}

std::string OutputPathFor(const CommandLine& line, const std::string& input) {
    if (!line.outputFile.empty())
        return line.outputFile;
    const std::string name = StemOf(input) + ExtensionOf(line.format);
    return JoinPath(line.outputFolder.empty() ? FolderOf(input) : line.outputFolder, name);
}

std::vector<std::uint8_t> Formatted(const CommandLine& line, const ConvertedPicture& picture,
                                    const std::string& outputPath, const std::string& input) {
    switch (line.format) {
    case OutputFormat::C: {
        const std::string text = CHeaderFor(picture.zlv, outputPath, FileNameOf(input), line.c);
        return {text.begin(), text.end()};
    }
    case OutputFormat::Png:
        return PanelPreviewPng(picture.zlv);
    case OutputFormat::Wiring:
        return WiringSheetPng(picture.zlv);
    case OutputFormat::Zlv:
        break;
    }
    return picture.zlv;
}

// Every output of a batch, worked out before anything is written.
struct PlannedOutput {
    std::string path;
    std::optional<PathIdentity> identity;
};

// Finds the outputs that would clash, by file identity rather than spelling:
// two inputs writing one output, or an output replacing an input of the
// batch (its own or another's). Returns one line per clash.
std::vector<std::string> OutputClashes(const std::vector<std::string>& inputs,
                                       const std::vector<PlannedOutput>& outputs, FileSystem& files) {
    std::map<FileId, std::size_t> inputFiles;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto input = files.IdentityOf(inputs[i]);
        if (input && input->file)
            inputFiles.emplace(*input->file, i);
    }
    std::vector<std::string> clashes;
    std::map<std::pair<FileId, std::string>, std::size_t> writers;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& output = outputs[i];
        if (!output.identity)
            continue;
        const auto first = writers.emplace(std::make_pair(output.identity->folder, output.identity->name), i);
        if (!first.second)
            clashes.push_back(inputs[first.first->second] + " and " + inputs[i] + " would both write " + output.path);
        if (!output.identity->file)
            continue;
        const auto replaced = inputFiles.find(*output.identity->file);
        if (replaced == inputFiles.end())
            continue;
        if (replaced->second == i)
            clashes.push_back(inputs[i] + ": its output " + output.path + " would replace it");
        else
            clashes.push_back(inputs[i] + ": its output " + output.path + " would replace the input " +
                              inputs[replaced->second]);
    }
    return clashes;
}

class Batch {
public:
    Batch(const CommandLine& line, PictureDecoder& decoder, FileSystem& files, std::ostream& log)
        : m_line(line), m_decoder(decoder), m_files(files), m_log(log) {}

    int Run() {
        if (const auto usage = OutputUsageError()) {
            m_log << "zlvconvert: " << *usage << "\n" << kUsageHint;
            return kExitUsage;
        }
        if (m_line.testCard)
            return WriteTestCard();
        if (!m_line.outputFolder.empty() && !m_files.IsDirectory(m_line.outputFolder)) {
            m_log << "zlvconvert: " << m_line.outputFolder << ": no such folder\n";
            return kExitSomeFailed;
        }
        if (m_line.frames)
            return ConvertEveryFrame();
        std::vector<PlannedOutput> outputs;
        for (const std::string& input : m_line.inputs) {
            const std::string path = OutputPathFor(m_line, input);
            outputs.push_back({path, m_files.IdentityOf(path)});
        }
        const std::vector<std::string> clashes = OutputClashes(m_line.inputs, outputs, m_files);
        if (!clashes.empty()) {
            for (const std::string& clash : clashes)
                m_log << "zlvconvert: " << clash << "\n";
            m_log << "zlvconvert: nothing converted\n";
            return kExitSomeFailed;
        }
        return ConvertAll(outputs) ? kExitSuccess : kExitSomeFailed;
    }

private:
    // Outputs named in a way that cannot work, found before any input is read.
    std::optional<std::string> OutputUsageError() {
        if (!m_line.outputFile.empty() && m_files.IsDirectory(m_line.outputFile))
            return "-o " + m_line.outputFile + ": is a folder; -o names the output file (-d names a folder)";
        if (!m_line.outputFolder.empty() && m_files.Exists(m_line.outputFolder) &&
            !m_files.IsDirectory(m_line.outputFolder))
            return "-d " + m_line.outputFolder + ": not a folder";
        return std::nullopt;
    }

    std::string Counter(std::size_t index) const {
        return "[" + std::to_string(index + 1) + "/" + std::to_string(m_line.inputs.size()) + "] ";
    }

    // -j 1 (or one input): each output synced and in place before the next
    // input is read. Else one worker per input on -j threads, each with its
    // own view of the batch (lines to a buffer, outputs staged), and the
    // outputs committed in groups in input order. True when all succeeded.
    bool ConvertAll(const std::vector<PlannedOutput>& outputs) {
        const std::size_t count = m_line.inputs.size();
        const unsigned jobs = m_line.jobs != 0 ? m_line.jobs : UsableProcessorCount();
        if (jobs <= 1 || count <= 1) {
            bool allSucceeded = true;
            for (std::size_t i = 0; i < count; ++i)
                allSucceeded &= ConvertOne(i, outputs[i].path);
            return allSucceeded;
        }
        OutputGroups groups(m_files, m_log);
        OrderedRunLimits limits;
        limits.threads = jobs;
        limits.window = 4 * std::size_t{jobs};
        RunInOrder<PendingInput>(
            count, limits,
            [&](std::size_t i) {
                StagingFileSystem staging(m_files);
                std::ostringstream lines;
                Batch view(m_line, m_decoder, staging, lines);
                PendingInput input;
                input.failed = !view.ConvertOne(i, outputs[i].path);
                input.files = staging.TakeStaged();
                input.lines = lines.str();
                input.failurePrefix = Counter(i) + m_line.inputs[i] + ": ";
                return input;
            },
            [&](std::size_t, PendingInput& input) { groups.Add(std::move(input)); }, [&] { groups.Commit(); });
        groups.Commit();
        return !groups.AnyFailed();
    }

    bool ConvertOne(std::size_t index, const std::string& output) {
        const std::string& input = m_line.inputs[index];
        try {
            const ConvertedPicture picture = ConvertInput(input);
            m_files.WriteFileAtomically(output, Formatted(m_line, picture, output, input));
            if (!m_line.quiet)
                m_log << Counter(index) << input << " -> " << output << " " << picture.width << "x" << picture.height
                      << " mode " << static_cast<int>(picture.mode)
                      << (picture.widthAdjusted ? " (odd width made even)" : "") << "\n";
            return true;
        } catch (const std::bad_alloc&) {
            Fail(index, "out of memory");
        } catch (const std::exception& e) {
            Fail(index, e.what());
        }
        return false;
    }

    // --format wiring shows a .zlv as it is; every other input is converted first.
    ConvertedPicture ConvertInput(const std::string& input) {
        if (m_line.format == OutputFormat::Wiring && NamesZlvFile(input))
            return ReadZlv(input);
        auto reader = m_decoder.Open(std::filesystem::u8path(input), DecodeLimits{m_line.convert.maxPixels});
        return ConvertPicture(*reader, m_line.convert);
    }

    ConvertedPicture ReadZlv(const std::string& input) {
        constexpr std::size_t kLongestZlv = 3 + kPanelEdge * kMaxLcdRowBytes;
        ConvertedPicture picture;
        picture.zlv = m_files.ReadFile(input, kLongestZlv);
        const LcdBitmapInfo info = ReadLcdBitmapInfo(picture.zlv.data(), picture.zlv.size());
        picture.width = info.width;
        picture.height = info.height;
        picture.mode = info.mode;
        return picture;
    }

    // --frames: every frame is converted before any file is written, so a
    // damaged frame writes nothing.
    int ConvertEveryFrame() {
        const std::string& input = m_line.inputs.front();
        const std::string output = OutputPathFor(m_line, input);
        try {
            const std::vector<ConvertedFrame> frames = ConvertFrames(input, m_decoder, m_line.convert);
            return m_line.format == OutputFormat::C ? WriteFramesAsC(input, output, frames)
                                                    : WriteFrameFiles(input, output, frames);
        } catch (const std::bad_alloc&) {
            Fail(0, "out of memory");
        } catch (const std::exception& e) {
            Fail(0, e.what());
        }
        return kExitSomeFailed;
    }

    // False, after naming them, when outputs would replace the input.
    bool NoClashes(const std::string& input, const std::vector<std::string>& paths) {
        std::vector<PlannedOutput> outputs;
        for (const std::string& path : paths)
            outputs.push_back({path, m_files.IdentityOf(path)});
        const auto clashes = OutputClashes(std::vector<std::string>(paths.size(), input), outputs, m_files);
        for (const std::string& clash : clashes)
            m_log << "zlvconvert: " << clash << "\n";
        if (!clashes.empty())
            m_log << "zlvconvert: nothing converted\n";
        return clashes.empty();
    }

    int WriteFrameFiles(const std::string& input, const std::string& output, const std::vector<ConvertedFrame>& frames) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < frames.size(); ++i)
            paths.push_back(FramePath(output, i));
        if (!NoClashes(input, paths))
            return kExitSomeFailed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const ConvertedPicture& picture = frames[i].picture;
            m_files.WriteFileAtomically(paths[i], Formatted(m_line, picture, paths[i], input));
            if (!m_line.quiet)
                m_log << "[" << i + 1 << "/" << frames.size() << "] " << input << " -> " << paths[i] << " "
                      << picture.width << "x" << picture.height << " mode " << static_cast<int>(picture.mode) << ", "
                      << frames[i].delayMs << " ms" << (picture.widthAdjusted ? " (odd width made even)" : "") << "\n";
        }
        return kExitSuccess;
    }

    int WriteFramesAsC(const std::string& input, const std::string& output, const std::vector<ConvertedFrame>& frames) {
        if (!NoClashes(input, {output}))
            return kExitSomeFailed;
        std::vector<std::vector<std::uint8_t>> zlvs;
        std::vector<std::int32_t> delays;
        for (const ConvertedFrame& frame : frames) {
            zlvs.push_back(frame.picture.zlv);
            delays.push_back(frame.delayMs);
        }
        const std::string text = CAnimationFor(zlvs, delays, output, FileNameOf(input), m_line.c);
        m_files.WriteFileAtomically(output, {text.begin(), text.end()});
        const ConvertedPicture& first = frames.front().picture;
        if (!m_line.quiet)
            m_log << input << " -> " << output << " " << first.width << "x" << first.height << " mode "
                  << static_cast<int>(first.mode) << ", " << frames.size() << " frames"
                  << (first.widthAdjusted ? " (odd width made even)" : "") << "\n";
        return kExitSuccess;
    }

    // --test-card: the card in the chosen mode and format, to -o's file.
    int WriteTestCard() {
        try {
            ConvertedPicture card;
            card.mode = LcdModeFor(m_line.convert.twoBytesPerPixel);
            card.zlv = EncodeLcdBitmap(MakePanelTestCard(), card.mode);
            m_files.WriteFileAtomically(m_line.outputFile, Formatted(m_line, card, m_line.outputFile, "the test card"));
            if (!m_line.quiet)
                m_log << "test card -> " << m_line.outputFile << " " << kPanelEdge << "x" << kPanelEdge << " mode "
                      << static_cast<int>(card.mode) << "\n";
            return kExitSuccess;
        } catch (const std::exception& e) {
            m_log << "test card: " << e.what() << "\n";
        }
        return kExitSomeFailed;
    }

    void Fail(std::size_t index, const std::string& cause) {
        m_log << Counter(index) << m_line.inputs[index] << ": " << cause << "\n";
    }

    const CommandLine& m_line;
    PictureDecoder& m_decoder;
    FileSystem& m_files;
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

// "JPEG ", or nothing for a format only the platform's decoder knows.
std::string FormatPrefix(const std::vector<std::uint8_t>& bytes) {
    switch (SniffPictureFormat(bytes.data(), bytes.size())) {
    case PictureFormat::Jpeg: return "JPEG ";
    case PictureFormat::Png: return "PNG ";
    case PictureFormat::Gif: return "GIF ";
    case PictureFormat::Bmp: return "BMP ";
    case PictureFormat::Tiff: return "TIFF ";
    case PictureFormat::Other: break;
    }
    return "";
}

// A .zlv starts with its mode byte, 2 or 4, which no picture format does;
// an empty file is a .zlv cut short.
bool IsZlvLike(const std::vector<std::uint8_t>& bytes) { return bytes.empty() || bytes[0] == 2 || bytes[0] == 4; }

// "photo.jpg: JPEG 4000x3000, orientation 6 (rotate 90), upright 3000x4000"
void DescribePicture(const std::string& path, const std::vector<std::uint8_t>& head, PictureDecoder& decoder,
                     const CommandLine& line, std::ostream& out) {
    const auto reader = decoder.Open(std::filesystem::u8path(path), DecodeLimits{line.convert.maxPixels});
    const Orientation orientation = reader->StoredOrientation();
    out << path << ": " << FormatPrefix(head) << reader->SourceWidth() << "x" << reader->SourceHeight()
        << ", orientation " << static_cast<int>(orientation) << " (" << OrientationName(orientation) << "), upright "
        << UprightWidth(*reader) << "x" << UprightHeight(*reader) << "\n";
}

void DescribeZlv(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& out) {
    const LcdBitmapInfo info = ReadLcdBitmapInfo(bytes.data(), bytes.size());
    out << path << ": mode " << static_cast<int>(info.mode) << ", width " << info.width << ", height " << info.height
        << "\n";
}

int RunInfo(const CommandLine& line, PictureDecoder& decoder, FileSystem& files, std::ostream& out,
            std::ostream& log) {
    bool anyFailed = false;
    for (const std::string& path : line.inputs) {
        try {
            // The longest .zlv: 130 x 130 pixels in mode 4. Reading it first
            // also refuses what is no regular file before a decoder waits on it.
            constexpr std::size_t kLongestZlv = 3 + kPanelEdge * kMaxLcdRowBytes;
            const std::vector<std::uint8_t> bytes = files.ReadFile(path, kLongestZlv);
            if (IsZlvLike(bytes))
                DescribeZlv(path, bytes, out);
            else
                DescribePicture(path, bytes, decoder, line, out);
        } catch (const MalformedLcdBitmapError& e) {
            log << path << ": not a well-formed .zlv file (" << e.what() << ")\n";
            anyFailed = true;
        } catch (const std::bad_alloc&) {
            log << path << ": out of memory\n";
            anyFailed = true;
        } catch (const std::exception& e) {
            log << path << ": " << e.what() << "\n";
            anyFailed = true;
        }
    }
    return anyFailed ? kExitSomeFailed : kExitSuccess;
}

}  // namespace

int RunZlvconvert(const std::vector<std::string>& args, PictureDecoder& decoder, FileSystem& files,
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
        return RunInfo(line, decoder, files, out, log);
    case CommandLine::Action::Convert:
        break;
    }
    return Batch(line, decoder, files, log).Run();
}

}  // namespace zelvane
