#pragma once
// One conversion as every front end asks for it: one input (a file, read
// once, or bytes in memory), the options, and the output's name in; every
// output's bytes and what the progress line says of them out. zlvconvert
// and the browser both call RunConversionJob, so the rules that decide a
// user's bytes are written here once: a .zlv input taken as it is, the
// frames of an animation, the test card, the output's name and format, the
// C output's names and the record of its options. Where the outputs go
// (files, streams, folders, clashes) is the caller's.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "job_options.h"
#include "output_formats.h"
#include "picture.h"
#include "picture_reader.h"
#include "preview_size.h"

namespace zelvane {

struct ConversionRequest {
    // The input: the file `file`, opened and read once; when empty, `bytes`.
    std::filesystem::path file;
    std::vector<std::uint8_t> bytes;
    // The input's name as the user gave it, "-" for standard input: what the
    // C output's comment says it was made from, and its names for "-" output.
    std::filesystem::path inputName = "-";
    // The output's name ("-": standard output), OutputNameFor's by default.
    // A further format's output is named after it with its own extension.
    std::filesystem::path outputName;
    JobOptions options;
    // Outputs of the same picture in further formats, from the same decode
    // (the page's .zlv, PNG and C from one call).
    std::vector<OutputFormat> alsoFormats;
    bool fitted = false;     // also keep the fitted picture (ConversionResult::fitted)
    // The input is a .zlv to take as it is, not even made for the panel
    // (any .zlv input is told by its first byte, and made for the panel).
    bool zlvAsItIs = false;
};

struct JobOutput {
    OutputFormat format = OutputFormat::Zlv;
    std::vector<std::uint8_t> bytes;
    std::filesystem::path fileName;  // the output's name, a frame's FramePath, or "-"
    LcdMode mode = LcdMode::TwoPixelsInThreeBytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool widthAdjusted = false;  // ConvertedPicture's
    bool oddWidthKept = false;
    std::int32_t delayMs = 0;    // a frame's; 0 for a still
    std::size_t cArrayBytes = 0; // the C output's array (all frames' for an animation); 0 for other formats
};

struct ConversionResult {
    // A still, a .zlv or the test card: one output per format, the request's
    // format first. --frames: with format C, the animation's one C file
    // first; then each frame, in order, once per format other than C.
    std::vector<JobOutput> outputs;
    // With `fitted`, for a picture (not a .zlv, the test card or frames):
    // the picture the .zlv bytes were encoded from, before the panel's
    // levels, and the size rule's numbers for it.
    Picture fitted;
    PreviewSize rule;
    std::size_t frameCount = 1;  // --frames: how many the input had
};

// Throws OptionValueError for options that do not go together,
// ConversionError for an input that cannot be converted (and for C output of
// uint16_t words from a mode-2 picture), and std::bad_alloc. Nothing is
// returned unless every output was made.
ConversionResult RunConversionJob(ConversionRequest request, PictureDecoder& decoder);

// What kind of failure a job's exception is, for a front end that reports
// failures by kind (the browser module's error codes); told for
// ConversionError by the start of its text. BadOption: an option the
// options or the picture cannot take (--c-type uint16_t for mode 2).
enum class JobFailureKind { TooLarge, OutOfMemory, CannotDecode, BadOption, Other };

struct JobFailure {
    JobFailureKind kind = JobFailureKind::Other;
    std::string text;  // as zlvconvert says it: "out of memory" for std::bad_alloc
};

JobFailure FailureOf(const std::exception& error);

// The output's name zlvconvert and the browser give an input without -o:
// its stem with the format's extension ("photo.jpg" -> "photo.zlv").
std::filesystem::path OutputNameFor(const std::filesystem::path& input, OutputFormat format);

}  // namespace zelvane
