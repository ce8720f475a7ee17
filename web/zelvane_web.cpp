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
// camelCase names (web/zelvane.mjs). An input is taken as zlvconvert takes
// the input NAME (or standard input when no name is given), written to
// OUTPUT (-o; by default NAME's stem with the format's extension, or
// standard output): the names matter to the C output only.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "conversion_error.h"
#include "dither.h"
#include "fitted_picture.h"
#include "frame_converter.h"
#include "input_stream.h"
#include "job_options.h"
#include "level_rounding.h"
#include "option_values.h"
#include "output_formats.h"
#include "picture_converter.h"
#include "picture_decoder.h"
#include "zlv_input.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

const char kInputPath[] = "/input";

struct WebOptions : JobOptions {
    std::string name;    // the input's file name; empty: standard input
    std::string output;  // -o; empty: from name, or standard output
    bool zlvInput = false;  // the bytes are a .zlv made by convert(): taken as they are
    bool fitted = false;    // also hand back the fitted picture, before the panel's levels
};

using OptionMap = std::map<std::string, std::string>;

OptionMap ParsePairs(const char* text, std::size_t size) {
    OptionMap options;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\0') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        options[fields[i]] = fields[i + 1];
    return options;
}

bool Flag(const OptionMap& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->second == "1";
}

const std::string* Text(const OptionMap& options, const char* key) {
    const auto found = options.find(key);
    return found == options.end() ? nullptr : &found->second;
}

WebOptions ReadOptions(const OptionMap& options) {
    WebOptions web;
    web.convert.stretchToFit = Flag(options, "stretch");
    web.convert.twoBytesPerPixel = Flag(options, "twoBytes");
    if (Flag(options, "keepOrientation"))
        web.convert.orientation = OrientationUse::KeepStored;
    if (Flag(options, "keepColours"))
        web.convert.keepColours = true;
    if (const std::string* dither = Text(options, "dither"))
        web.convert.dither = DitherMethodNamed(*dither);
    if (const std::string* rounding = Text(options, "round"))
        web.convert.rounding = LevelRoundingNamed(*rounding);
    if (const std::string* pixels = Text(options, "maxPixels"))
        web.convert.maxPixels = MaxPixelsFrom(*pixels);
    if (const std::string* format = Text(options, "format"))
        web.format = OutputFormatNamed(*format);
    if (const std::string* name = Text(options, "cName"))
        web.c.name = CNameFrom(*name);
    if (const std::string* type = Text(options, "cType"))
        web.c.type = CElementTypeNamed(*type);
    if (const std::string* attribute = Text(options, "cAttribute"))
        web.c.attribute = CAttributeFrom(*attribute);
    if (const std::string* rotation = Text(options, "rotate"))
        web.convert.turn.rotation = RotationNamed(*rotation);
    if (const std::string* flip = Text(options, "flip"))
        web.convert.turn.flip = FlipNamed(*flip);
    if (const std::string* faults = Text(options, "panelFix"))
        web.convert.panelFix = PanelFaultsFrom(*faults);
    web.frames = Flag(options, "frames");
    web.testCard = Flag(options, "testCard");
    web.zlvInput = Flag(options, "zlvInput");
    web.fitted = Flag(options, "fitted");
    if (const std::string* name = Text(options, "name"))
        web.name = *name;
    if (const std::string* output = Text(options, "output"))
        web.output = *output;

    CheckJobOptions(web);
    // The C output's comment records the options that made the data, as zlvconvert's does.
    web.c = CRecordingOptions(web.c, web.convert);
    return web;
}

// zlvconvert's names for the input and the output.
fs::path InputPath(const WebOptions& web) { return web.name.empty() ? fs::path("-") : fs::u8path(web.name); }

fs::path OutputPath(const WebOptions& web) {
    if (!web.output.empty())
        return fs::u8path(web.output);
    if (web.name.empty() || web.testCard)
        return "-";
    return fs::u8path(web.name).stem().native() + fs::path(ExtensionOf(web.format)).native();
}

struct Output {
    std::vector<std::uint8_t> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int mode = 0;
    std::int32_t delayMs = 0;
    bool widthAdjusted = false;
};

struct Result {
    std::vector<Output> outputs;
    Picture fitted;
    PreviewSize rule;  // the size rule's numbers for the fitted picture, as the dialog's label shows them
    std::string error;
    const char* errorCode = "";  // zelvane.d.ts's ErrorCode
};

Result g_result;

Output OutputOf(const WebOptions& web, const ConvertedPicture& picture, const fs::path& output,
                const fs::path& input) {
    Output made;
    CheckCElementType(web.format, web.c.type, picture.mode);
    made.bytes = EncodeOutput(web.format, picture.zlv, CNamesFor(output, input), SourceNameFor(input), web.c,
                              web.convert.panelFix);
    made.width = picture.width;
    made.height = picture.height;
    made.mode = static_cast<int>(picture.mode);
    made.widthAdjusted = picture.widthAdjusted;
    return made;
}

// The still's fitted picture (upright, turned) is kept, then converted as a
// composed frame is: the size rule on a picture that already fits leaves it
// as it is.
ConvertedPicture ConvertKeepingFitted(PictureReader& reader, const ConvertOptions& options, Picture& fitted,
                                      PreviewSize& rule) {
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.maxPixels);
    PictureFit fit =
        FitPicture(reader, options.stretchToFit, options.twoBytesPerPixel, options.orientation, options.turn);
    fit.keepColours = options.keepColours;
    fitted = DecodeFittedPicture(reader, fit);
    rule = fit.rule;
    ConvertOptions again = options;
    again.orientation = OrientationUse::KeepStored;
    again.turn = {};
    ConvertedPicture picture = ConvertCanvas(fitted, again);
    picture.widthAdjusted = fit.rule.widthAdjusted && picture.width % 2 == 0;
    return picture;
}

// Up to `most` bytes of the input from its start; all of it when most is 0.
std::vector<std::uint8_t> ReadInput(std::size_t most) {
    FileInputStream input(kInputPath);
    std::vector<std::uint8_t> bytes(most != 0 ? most : static_cast<std::size_t>(input.Size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t read = input.Read(bytes.data() + got, bytes.size() - got);
        if (read == 0)
            break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

void Run(const WebOptions& web) {
    const fs::path input = web.testCard ? fs::path("the test card") : InputPath(web);
    const fs::path output = OutputPath(web);
    if (web.testCard) {
        g_result.outputs.push_back(OutputOf(web, ConvertTestCard(web.convert), output, input));
        return;
    }
    StandardPictureDecoder decoder;
    // encode(): a .zlv convert() made, already made for the panel.
    if (web.zlvInput) {
        g_result.outputs.push_back(OutputOf(web, ZlvAsItIs(ReadInput(0)), output, input));
        return;
    }
    // As zlvconvert: a named file's head tells a .zlv, standard input is read whole.
    std::vector<std::uint8_t> head = ReadInput(kLongestZlv);
    if (LooksLikeZlv(head.data(), head.size())) {
        std::vector<std::uint8_t> zlv = web.name.empty() ? ReadInput(0) : std::move(head);
        g_result.outputs.push_back(OutputOf(web, ConvertZlv(std::move(zlv), web.convert), output, input));
        return;
    }
    head = {};
    if (web.frames) {
        const std::vector<ConvertedFrame> frames = ConvertFrames(fs::path(kInputPath), decoder, web.convert);
        if (web.format == OutputFormat::C) {
            std::vector<std::vector<std::uint8_t>> zlvs;
            std::vector<std::int32_t> delays;
            for (const ConvertedFrame& frame : frames) {
                CheckCElementType(web.format, web.c.type, frame.picture.mode);
                zlvs.push_back(frame.picture.zlv);
                delays.push_back(frame.delayMs);
            }
            const std::string text = CAnimationFor(zlvs, delays, CNamesFor(output, input), SourceNameFor(input), web.c);
            Output all = OutputOf(web, frames.front().picture, output, input);
            all.bytes.assign(text.begin(), text.end());
            g_result.outputs.push_back(std::move(all));
        }
        // Each frame as its own file would be; with C, its .zlv bytes.
        WebOptions each = web;
        if (web.format == OutputFormat::C)
            each.format = OutputFormat::Zlv;
        for (const ConvertedFrame& frame : frames) {
            Output made = OutputOf(each, frame.picture, output, input);
            made.delayMs = frame.delayMs;
            g_result.outputs.push_back(std::move(made));
        }
        return;
    }
    const auto reader = decoder.Open(kInputPath, web.convert.Limits());
    if (!web.fitted) {
        g_result.outputs.push_back(OutputOf(web, ConvertPicture(*reader, web.convert), output, input));
        return;
    }
    g_result.outputs.push_back(OutputOf(web, ConvertKeepingFitted(*reader, web.convert, g_result.fitted, g_result.rule), output, input));
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The stable code of a failure (zelvane.d.ts), so that callers need not parse its text.
const char* CodeOf(const ConversionError& error) {
    const std::string text = error.what();
    if (StartsWith(text, "picture too large"))
        return "ERR_ZELVANE_TOO_LARGE";
    if (StartsWith(text, "not enough memory"))
        return "ERR_ZELVANE_OUT_OF_MEMORY";
    if (StartsWith(text, "cannot decode") || StartsWith(text, "not a well-formed"))
        return "ERR_ZELVANE_CANNOT_DECODE";
    if (StartsWith(text, "--"))  // an option the picture cannot take, e.g. --c-type uint16_t for mode 2
        return "ERR_ZELVANE_BAD_OPTION";
    return "ERR_ZELVANE_CONVERSION_FAILED";
}

const Output* At(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= g_result.outputs.size())
        return nullptr;
    return &g_result.outputs[static_cast<std::size_t>(index)];
}

}  // namespace
}  // namespace zelvane

using zelvane::At;
using zelvane::CodeOf;
using zelvane::g_result;

extern "C" {

// Converts the file kInputPath. 0 when converted; 1 with zelvane_error()
// saying why, as zlvconvert says it, and zelvane_error_code() its code.
// With frames, output 0 is the whole C file (format "c") or the first frame,
// and every frame follows (as .zlv bytes for format "c").
EMSCRIPTEN_KEEPALIVE int zelvane_convert(const char* options, std::size_t optionsSize) {
    g_result = {};
    try {
        zelvane::Run(zelvane::ReadOptions(zelvane::ParsePairs(options, optionsSize)));
        return 0;
    } catch (const std::bad_alloc&) {
        g_result.error = "out of memory";
        g_result.errorCode = "ERR_ZELVANE_OUT_OF_MEMORY";
    } catch (const zelvane::OptionValueError& e) {
        g_result.error = e.what();
        g_result.errorCode = "ERR_ZELVANE_BAD_OPTION";
    } catch (const zelvane::ConversionError& e) {
        g_result.error = e.what();
        g_result.errorCode = CodeOf(e);
    } catch (const std::exception& e) {
        g_result.error = e.what();
        g_result.errorCode = "ERR_ZELVANE_CONVERSION_FAILED";
    }
    g_result.outputs.clear();
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* zelvane_error() { return g_result.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zelvane_error_code() { return g_result.errorCode; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_count() { return static_cast<int>(g_result.outputs.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelvane_output_data(int i) { return At(i) ? At(i)->bytes.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE std::size_t zelvane_output_size(int i) { return At(i) ? At(i)->bytes.size() : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_width(int i) { return At(i) ? At(i)->width : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_height(int i) { return At(i) ? At(i)->height : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_mode(int i) { return At(i) ? At(i)->mode : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_delay(int i) { return At(i) ? At(i)->delayMs : 0; }
EMSCRIPTEN_KEEPALIVE int zelvane_output_width_adjusted(int i) { return At(i) && At(i)->widthAdjusted ? 1 : 0; }
// The fitted picture, 3 bytes (R, G, B) a pixel, rows top to bottom.
EMSCRIPTEN_KEEPALIVE const void* zelvane_fitted_data() { return g_result.fitted.Row(0); }
EMSCRIPTEN_KEEPALIVE int zelvane_fitted_width() { return g_result.fitted.Width(); }
EMSCRIPTEN_KEEPALIVE int zelvane_fitted_height() { return g_result.fitted.Height(); }
// The size rule's numbers for it: a side the rule makes 0 is 0 here, 1 pixel in the picture.
EMSCRIPTEN_KEEPALIVE int zelvane_rule_width() { return g_result.rule.width; }
EMSCRIPTEN_KEEPALIVE int zelvane_rule_height() { return g_result.rule.height; }
// Frees the last call's outputs.
EMSCRIPTEN_KEEPALIVE void zelvane_release() { g_result = {}; }

}  // extern "C"
