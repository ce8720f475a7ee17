// The browser's entry point: one call converts one input exactly as
// zlvconvert does for the same bytes and options, and leaves its outputs (or
// its error text and code) here for the JavaScript module to copy out.
//
// The input is the file kInputPath of emscripten's file system, which the
// module backs by the caller's bytes, a Blob or a file on disk without
// copying it into wasm memory: the decoders read it as zlvconvert reads a
// file, a few kilobytes at a time, through the same FileInputStream.
//
// Options come as NUL-separated "key", "value" pairs in the module's
// camelCase names (web/module/zelvane.mjs), turned here into a request for
// zlvconvert's job (conversion_job.h): the input NAME (standard input when
// none is given), written to OUTPUT (-o, as zlvconvert's default).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <emscripten/emscripten.h>

#include "conversion_job.h"
#include "job_option_table.h"
#include "job_options.h"
#include "option_values.h"
#include "output_formats.h"
#include "picture_decoder.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

const char kInputPath[] = "/input";

struct WebOptions : JobOptions {
    std::string name;    // the input's file name; empty: standard input
    std::string output;  // -o; empty: from name, or standard output
    bool zlvInput = false;  // the bytes are a .zlv made by convert(): taken as they are
    bool fitted = false;    // also hand back the fitted picture, before the panel's levels
    std::vector<OutputFormat> alsoFormats;  // further outputs of the same decode ("png,c")
};

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

OptionPairs ParsePairs(const char* text, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\0')
            fields.emplace_back();
        else
            fields.back() += text[i];
    }
    fields.pop_back();  // what follows the last NUL, if anything: no field
    OptionPairs pairs;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        pairs.emplace_back(fields[i], fields[i + 1]);
    return pairs;
}

// The module's own options, beyond the job's; false for a key it does not know.
bool ReadModuleOption(WebOptions& web, const std::string& key, const std::string& value) {
    if (key == "name")
        web.name = value;
    else if (key == "output")
        web.output = value;
    else if (key == "zlvInput")
        web.zlvInput = value == "1";
    else if (key == "fitted")
        web.fitted = value == "1";
    else if (key == "alsoFormats")
        web.alsoFormats = OutputFormatsNamed(value);
    else
        return false;
    return true;
}

// The job's options by the table's module names; a switch is sent as "1" when on.
WebOptions ReadOptions(const OptionPairs& pairs) {
    WebOptions web;
    for (const auto& [key, value] : pairs) {
        if (ReadModuleOption(web, key, value))
            continue;
        const JobOption* option = JobOptionOfModule(key);
        if (!option)
            throw OptionValueError("unknown option '" + key + "'");
        if (option->spelling.kind != OptionValueKind::None || value == "1")
            option->apply(web, value);
    }
    CheckJobOptions(web);
    // The C output's comment records the options that made the data, as zlvconvert's does.
    web.c = CRecordingOptions(web.c, web.convert);
    return web;
}

// The last call's outputs, or its error text and code (zelvane.d.ts's ErrorCode).
struct {
    ConversionResult result;
    std::string error;
    const char* code = "";
} g_last;

// zlvconvert's job, on the file kInputPath named as the user named it. With
// frames and C, each frame follows the C file as its .zlv bytes.
void Run(const WebOptions& web) {
    ConversionRequest request;
    request.file = web.testCard ? "" : kInputPath;
    request.inputName = web.name.empty() ? fs::path("-") : fs::u8path(web.name);
    request.outputName = fs::u8path(web.output);
    request.options = web;
    if (web.frames && web.format == OutputFormat::C)
        request.alsoFormats.push_back(OutputFormat::Zlv);
    request.alsoFormats.insert(request.alsoFormats.end(), web.alsoFormats.begin(), web.alsoFormats.end());
    request.fitted = web.fitted;
    request.zlvAsItIs = web.zlvInput;
    StandardPictureDecoder decoder;
    g_last.result = RunConversionJob(std::move(request), decoder);
}

// zelvane.d.ts's ErrorCode of each JobFailureKind.
const char* const kErrorCodes[] = {"ERR_ZELVANE_TOO_LARGE", "ERR_ZELVANE_OUT_OF_MEMORY", "ERR_ZELVANE_CANNOT_DECODE",
                                   "ERR_ZELVANE_BAD_OPTION", "ERR_ZELVANE_CONVERSION_FAILED"};

void Failed(const char* text, const char* code) {
    g_last = {};
    g_last.error = text;
    g_last.code = code;
}

const JobOutput* At(int i) {
    const std::vector<JobOutput>& outputs = g_last.result.outputs;
    return i >= 0 && static_cast<std::size_t>(i) < outputs.size() ? &outputs[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace

// The functions the module calls, by their C names.
extern "C" {

// Converts the file kInputPath. 0 when converted; 1 with zelvane_error()
// saying why, as zlvconvert says it, and zelvane_error_code() its code.
// The outputs in ConversionResult's order: per still, or per frame after
// the C file of format "c" (each frame then as .zlv bytes first), the
// format's and then each of alsoFormats'.
EMSCRIPTEN_KEEPALIVE int zelvane_convert(const char* options, std::size_t optionsSize) {
    Failed("", "");
    try {
        Run(ReadOptions(ParsePairs(options, optionsSize)));
        return 0;
    } catch (const std::exception& e) {
        const JobFailure failure = FailureOf(e);
        Failed(failure.text.c_str(), kErrorCodes[static_cast<int>(failure.kind)]);
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* zelvane_error() { return g_last.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zelvane_error_code() { return g_last.code; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_count() { return static_cast<int>(g_last.result.outputs.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelvane_output_data(int i) { return At(i) ? At(i)->bytes.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE std::size_t zelvane_output_size(int i) { return At(i) ? At(i)->bytes.size() : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_width(int i) { return At(i) ? At(i)->width : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_height(int i) { return At(i) ? At(i)->height : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_mode(int i) { return At(i) ? static_cast<int>(At(i)->mode) : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_delay(int i) { return At(i) ? At(i)->delayMs : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_width_adjusted(int i) { return At(i) && At(i)->widthAdjusted ? 1 : 0; }
// The fitted picture, 3 bytes (R, G, B) a pixel, rows top to bottom.
EMSCRIPTEN_KEEPALIVE const void* zelvane_fitted_data() { return g_last.result.fitted.Row(0); }
EMSCRIPTEN_KEEPALIVE int zelvane_fitted_width() { return g_last.result.fitted.Width(); }
EMSCRIPTEN_KEEPALIVE int zelvane_fitted_height() { return g_last.result.fitted.Height(); }
// The size rule's numbers for it: a side the rule makes 0 is 0 here, 1 pixel in the picture.
EMSCRIPTEN_KEEPALIVE int zelvane_rule_width() { return g_last.result.rule.width; }
EMSCRIPTEN_KEEPALIVE int zelvane_rule_height() { return g_last.result.rule.height; }
// Frees the last call's outputs and error.
EMSCRIPTEN_KEEPALIVE void zelvane_release() { Failed("", ""); }

}  // extern "C"
}  // namespace zelvane
