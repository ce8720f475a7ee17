// The browser's entry point: one call converts one input exactly as
// zlvconvert does for the same bytes and options, and leaves its outputs (or
// its error text) here for the JavaScript module to copy out.
//
// Options come as NUL-separated "key", "value" pairs in the module's
// camelCase names (web/zelvane.mjs). An input is taken as zlvconvert takes
// the input NAME (or standard input when no name is given), written to
// OUTPUT (-o; by default NAME's stem with the format's extension, or
// standard output).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "dither.h"
#include "fitted_picture.h"
#include "frame_converter.h"
#include "lcd_bitmap_reader.h"
#include "level_rounding.h"
#include "output_formats.h"
#include "picture_converter.h"
#include "picture_decoder.h"
#include "preview_size.h"
#include "test_card.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WebOptions {
    ConvertOptions convert;
    OutputFormat format = OutputFormat::Zlv;
    COutputOptions c;
    std::string name;    // the input's file name; empty: standard input
    std::string output;  // -o; empty: from name, or standard output
    bool frames = false;
    bool testCard = false;
    bool zlvInput = false;  // the bytes are a .zlv made from the picture `name` names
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

std::int64_t PixelCount(const std::string& text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            throw OptionError("--max-pixels needs a positive whole number, not '" + text + "'");
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        throw OptionError("--max-pixels needs a positive whole number, not '" + text + "'");
    return value;
}

// rotate, flip and panelFix (zlvconvert's --rotate, --flip, --panel-fix)
// are read here once conversion/ has them; until then they are refused.
void ReadPanelOptions(const OptionMap& options, WebOptions& /*web*/) {
    for (const char* key : {"rotate", "flip", "panelFix"})
        if (Text(options, key))
            throw OptionError(std::string("unrecognized option '--") +
                              (std::string(key) == "panelFix" ? "panel-fix" : key) + "'");
}

WebOptions ReadOptions(const OptionMap& options) {
    WebOptions web;
    web.convert.stretchToFit = Flag(options, "stretch");
    web.convert.twoBytesPerPixel = Flag(options, "twoBytes");
    if (Flag(options, "keepOrientation"))
        web.convert.orientation = OrientationUse::KeepStored;
    if (const std::string* dither = Text(options, "dither"))
        if (!ParseDitherMethod(*dither, web.convert.dither))
            throw OptionError("unknown --dither '" + *dither + "' (none, floyd-steinberg or ordered)");
    if (const std::string* rounding = Text(options, "round"))
        if (!ParseLevelRounding(*rounding, web.convert.rounding))
            throw OptionError("unknown --round '" + *rounding + "' (truncate or nearest)");
    if (const std::string* pixels = Text(options, "maxPixels"))
        web.convert.maxPixels = PixelCount(*pixels);
    if (const std::string* format = Text(options, "format"))
        if (!ParseOutputFormat(*format, web.format))
            throw OptionError("unknown --format '" + *format + "' (zlv, c, png or wiring)");
    if (const std::string* name = Text(options, "cName")) {
        web.c.name = *name;
        if (!IsValidCIdentifier(web.c.name))
            throw OptionError("--c-name '" + web.c.name + "' is not a C identifier (letters, digits and _, "
                              "not starting with a digit, not a keyword)");
    }
    if (const std::string* type = Text(options, "cType"))
        if (!ParseCElementType(*type, web.c.type))
            throw OptionError("unknown --c-type '" + *type + "' (uint8_t or uint16_t)");
    if (const std::string* attribute = Text(options, "cAttribute")) {
        web.c.attribute = *attribute;
        if (!IsValidCAttribute(web.c.attribute))
            throw OptionError("--c-attribute needs printable text on one line");
    }
    ReadPanelOptions(options, web);
    web.frames = Flag(options, "frames");
    web.testCard = Flag(options, "testCard");
    web.zlvInput = Flag(options, "zlvInput");
    web.fitted = Flag(options, "fitted");
    if (const std::string* name = Text(options, "name"))
        web.name = *name;
    if (const std::string* output = Text(options, "output"))
        web.output = *output;

    const bool cOptions = !web.c.name.empty() || web.c.type != CElementType::UnsignedChar || !web.c.attribute.empty();
    if (cOptions && web.format != OutputFormat::C)
        throw OptionError("--c-name, --c-type and --c-attribute need --format c");
    if (web.c.type == CElementType::Uint16 && !web.convert.twoBytesPerPixel)
        throw OptionError("--c-type uint16_t holds mode-4 pixels: add --two-bytes");
    if (web.testCard && web.frames)
        throw OptionError("--test-card and --frames cannot be used together");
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

bool IsStandard(const fs::path& path) { return path.native() == "-"; }

std::string CNamesFrom(const fs::path& output, const fs::path& input) {
    if (!IsStandard(output))
        return output.u8string();
    return (IsStandard(input) ? std::string("zlv") : input.stem().u8string()) + ".h";
}

std::string SourceNameOf(const fs::path& input) {
    return IsStandard(input) ? "standard input" : input.filename().u8string();
}

std::vector<std::uint8_t> Formatted(const WebOptions& web, const std::vector<std::uint8_t>& zlv,
                                    const fs::path& output, const fs::path& input) {
    switch (web.format) {
    case OutputFormat::C: {
        const std::string text = CHeaderFor(zlv, CNamesFrom(output, input), SourceNameOf(input), web.c);
        return {text.begin(), text.end()};
    }
    case OutputFormat::Png:
        return PanelPreviewPng(zlv);
    case OutputFormat::Wiring:
        return WiringSheetPng(zlv);
    case OutputFormat::Zlv:
        break;
    }
    return zlv;
}

bool NamesZlvFile(const std::string& name) {
    std::string extension = fs::u8path(name).extension().u8string();
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".zlv";
}

ConvertedPicture ZlvAsItIs(const std::uint8_t* data, std::size_t size) {
    try {
        const LcdBitmapInfo info = ReadLcdBitmapInfo(data, size);
        ConvertedPicture picture;
        picture.zlv.assign(data, data + size);
        picture.width = info.width;
        picture.height = info.height;
        picture.mode = info.mode;
        return picture;
    } catch (const MalformedLcdBitmapError& e) {
        throw ConversionError(std::string("not a well-formed .zlv file (") + e.what() + ")");
    }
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
    std::string error;
};

Result g_result;

Output OutputOf(const WebOptions& web, const ConvertedPicture& picture, const fs::path& output,
                const fs::path& input) {
    Output made;
    made.bytes = Formatted(web, picture.zlv, output, input);
    made.width = picture.width;
    made.height = picture.height;
    made.mode = static_cast<int>(picture.mode);
    made.widthAdjusted = picture.widthAdjusted;
    return made;
}

// The still's fitted picture is kept, then converted as a composed frame
// is: the size rule on a picture that already fits leaves it as it is.
ConvertedPicture ConvertKeepingFitted(PictureReader& reader, const ConvertOptions& options, Picture& fitted) {
    CheckPictureSize(reader.SourceWidth(), reader.SourceHeight(), options.maxPixels);
    const PictureFit fit = FitPicture(reader, options.stretchToFit, options.twoBytesPerPixel, options.orientation);
    fitted = DecodeFittedPicture(reader, fit);
    ConvertOptions again = options;
    again.orientation = OrientationUse::KeepStored;
    ConvertedPicture picture = ConvertCanvas(fitted, again);
    picture.widthAdjusted = fit.rule.widthAdjusted;
    return picture;
}

void Run(const std::uint8_t* data, std::size_t size, const WebOptions& web) {
    const fs::path input = web.testCard ? fs::path("the test card") : InputPath(web);
    const fs::path output = OutputPath(web);
    if (web.testCard) {
        ConvertedPicture card;
        card.mode = LcdModeFor(web.convert.twoBytesPerPixel);
        card.zlv = EncodeLcdBitmap(MakePanelTestCard(), card.mode);
        card.width = kPanelEdge;
        card.height = kPanelEdge;
        g_result.outputs.push_back(OutputOf(web, card, output, input));
        return;
    }
    const bool zlv = web.zlvInput || (web.name.empty() ? size > 0 && (data[0] == 2 || data[0] == 4)
                                                       : NamesZlvFile(web.name));
    if (zlv) {
        g_result.outputs.push_back(OutputOf(web, ZlvAsItIs(data, size), output, input));
        return;
    }
    StandardPictureDecoder decoder;
    if (web.frames) {
        const std::vector<std::uint8_t> bytes(data, data + size);
        const std::vector<ConvertedFrame> frames = ConvertFrames(bytes, decoder, web.convert);
        if (web.format == OutputFormat::C) {
            std::vector<std::vector<std::uint8_t>> zlvs;
            std::vector<std::int32_t> delays;
            for (const ConvertedFrame& frame : frames) {
                zlvs.push_back(frame.picture.zlv);
                delays.push_back(frame.delayMs);
            }
            const std::string text = CAnimationFor(zlvs, delays, CNamesFrom(output, input), SourceNameOf(input), web.c);
            Output made = OutputOf(web, frames.front().picture, output, input);
            made.bytes.assign(text.begin(), text.end());
            g_result.outputs.push_back(std::move(made));
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const fs::path framePath = FramePath(IsStandard(output) ? fs::path("zlv") : output, i);
            Output made = web.format == OutputFormat::C ? Output{} : OutputOf(web, frames[i].picture, framePath, input);
            if (web.format == OutputFormat::C) {
                made.bytes = frames[i].picture.zlv;
                made.width = frames[i].picture.width;
                made.height = frames[i].picture.height;
                made.mode = static_cast<int>(frames[i].picture.mode);
            }
            made.delayMs = frames[i].delayMs;
            g_result.outputs.push_back(std::move(made));
        }
        return;
    }
    const auto reader = decoder.OpenMemory(data, size, DecodeLimits{web.convert.maxPixels});
    const ConvertedPicture picture = web.fitted ? ConvertKeepingFitted(*reader, web.convert, g_result.fitted)
                                                : ConvertPicture(*reader, web.convert);
    g_result.outputs.push_back(OutputOf(web, picture, output, input));
}

const Output* At(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= g_result.outputs.size())
        return nullptr;
    return &g_result.outputs[static_cast<std::size_t>(index)];
}

}  // namespace
}  // namespace zelvane

using zelvane::At;
using zelvane::g_result;

extern "C" {

// 0 when converted; 1 with zelvane_error() saying why, as zlvconvert says it.
// With frames, output 0 is the whole C file (format "c") or the first frame,
// and every frame follows (as .zlv bytes for format "c").
EMSCRIPTEN_KEEPALIVE int zelvane_convert(const std::uint8_t* data, std::size_t size, const char* options,
                                         std::size_t optionsSize) {
    g_result = {};
    try {
        zelvane::Run(data, size, zelvane::ReadOptions(zelvane::ParsePairs(options, optionsSize)));
        return 0;
    } catch (const std::bad_alloc&) {
        g_result.error = "out of memory";
    } catch (const std::exception& e) {
        g_result.error = e.what();
    }
    g_result.outputs.clear();
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* zelvane_error() { return g_result.error.c_str(); }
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
// Frees the last call's outputs.
EMSCRIPTEN_KEEPALIVE void zelvane_release() { g_result = {}; }

}  // extern "C"
