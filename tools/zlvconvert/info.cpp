/*
 * Prints one line about each input of the command line and writes no picture. Standard input and
 * files take separate routes, but both look at the opening bytes to choose between describing a
 * .zlv and handing the data to the picture decoder. The helpers report trouble by throwing. The
 * loop at the end turns each exception into a log line and goes on to the next input, so a failure
 * shows only in the log and the exit status.
 */
#include "info.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "fitted_picture.h"
#include "input_stream.h"
#include "picture_decoder.h"
#include "standard_input.h"
#include "zlv_input.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

// Relies on u8string() returning std::string, as it does up to C++17; from C++20 it returns
// another type and this would not compile.
std::string ShownInput(const fs::path& path) { return IsStandardStream(path) ? "standard input" : path.u8string(); }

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
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "normal";
}

// "JPEG ", "ICO ", ..., or nothing for a format no decoder here tells.
std::string FormatPrefix(const std::uint8_t* magic, std::size_t got) {
    const char* name = PictureFormatName(magic, got);
    return name ? std::string(name) + " " : std::string();
}

// "photo.jpg: JPEG 4000x3000, orientation 6 (rotate 90), upright 3000x4000".
void DescribePicture(const fs::path& path, const std::string& format, const PictureReader& reader, std::ostream& out) {
    const Orientation orientation = reader.StoredOrientation();
    out << ShownInput(path) << ": " << format << reader.SourceWidth() << "x" << reader.SourceHeight()
        << ", orientation " << static_cast<int>(orientation) << " (" << OrientationName(orientation) << "), upright "
        << UprightWidth(reader) << "x" << UprightHeight(reader) << "\n";
}

void DescribeZlv(const fs::path& path, std::vector<std::uint8_t> bytes, std::ostream& out) {
    const ConvertedPicture zlv = ZlvAsItIs(std::move(bytes));
    out << ShownInput(path) << ": mode " << static_cast<int>(zlv.mode) << ", width " << zlv.width << ", height "
        << zlv.height << "\n";
}

// Standard input is read whole, within its limit.
void DescribeStandardInput(const CommandLine& line, PictureDecoder& decoder, std::istream& in, std::ostream& out) {
    std::vector<std::uint8_t> bytes = ReadStandardInput(in);
    if (LooksLikeZlv(bytes.data(), bytes.size()))
        return DescribeZlv("-", std::move(bytes), out);
    // Declared before the reader, as the bytes are, so both are destroyed after it: the decoder is
    // handed pointers to them.
    MemoryBudget budget(line.memoryBudgetBytes);
    const auto reader = decoder.OpenMemory(bytes.data(), bytes.size(), {line.convert.maxPixels, &budget});
    DescribePicture("-", FormatPrefix(bytes.data(), bytes.size()), *reader, out);
}

// A file is opened once, which also refuses what is no regular file before
// a decoder waits on it; its first bytes tell a .zlv and name the format.
void DescribeFile(const fs::path& path, const CommandLine& line, PictureDecoder& decoder, std::ostream& out) {
    auto input = std::make_unique<FileInputStream>(path);
    std::uint8_t magic[18] = {};  // a TGA header, the longest a format is told by
    // The peek has to leave the stream at its start, because both branches below read the file
    // through it from the first byte. A short file gives got below 18, and got is passed on so the
    // zero padding isn't taken for data.
    const std::size_t got = PeekStart(*input, magic, sizeof magic);
    if (LooksLikeZlv(magic, got))
        return DescribeZlv(path, ReadUpTo(*input, kLongestZlv), out);
    MemoryBudget budget(line.memoryBudgetBytes);
    // The stream now belongs to the decoder, so input is null from here on; the format is told
    // from the copy in magic.
    const auto reader = decoder.OpenStream(std::move(input), path, {line.convert.maxPixels, &budget});
    DescribePicture(path, FormatPrefix(magic, got), *reader, out);
}

}  // namespace

int RunInfo(const CommandLine& line, PictureDecoder& decoder, std::istream& in, std::ostream& out, std::ostream& log) {
    bool anyFailed = false;
    for (const fs::path& path : line.inputs) {
        // The try sits inside the loop: with three inputs and a bad second one, out gets two
        // lines, log one, and the result is kExitSomeFailed.
        try {
            if (IsStandardStream(path))
                DescribeStandardInput(line, decoder, in, out);
            else
                DescribeFile(path, line, decoder, out);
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

}  // namespace zelvane
