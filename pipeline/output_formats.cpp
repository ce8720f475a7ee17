/*
 * Turns finished .zlv bytes into the chosen output: the bytes themselves, C source, or a PNG of
 * the panel or the wiring sheet. EncodeOutput picks the encoder; the PNG formats see the data
 * through the panel's faults, while C and .zlv output carry the bytes as they stand. The naming
 * helpers and CRecordingOptions prepare what the C encoder is told, so they have to run before
 * EncodeOutput.
 */
#include "output_formats.h"

#include "conversion_error.h"
#include "lcd_bitmap_reader.h"
#include "png_writer.h"
#include "wiring_sheet.h"

namespace zelvane {

const char* ExtensionOf(OutputFormat format) {
    // There is no default label, so compilers that check enum switches can point out a new format
    // that is not handled; Zlv leaves the switch for the final return.
    switch (format) {
    case OutputFormat::C:
        return ".h";
    case OutputFormat::Png:
    case OutputFormat::Wiring:
        return ".png";
    case OutputFormat::Zlv:
        break;
    }
    return ".zlv";
}

std::vector<std::uint8_t> WiringSheetPng(const std::vector<std::uint8_t>& zlv, const PanelFaults& faults) {
    return EncodePng(WiringSheet(zlv, faults));
}

std::vector<std::uint8_t> PanelPreviewPng(const std::vector<std::uint8_t>& zlv, const PanelFaults& faults) {
    return EncodePng(ShownByPanel(zlv, faults));
}

std::vector<std::uint8_t> EncodeOutput(OutputFormat format, const std::vector<std::uint8_t>& zlv,
                                       const std::string& cNames, const std::string& sourceName,
                                       const COutputOptions& c, const PanelFaults& panel) {
    switch (format) {
    // The braces give text a scope of its own; without them the later case labels would jump past
    // its initialisation, which C++ forbids. The bytes returned have no terminating NUL.
    case OutputFormat::C: {
        const std::string text = CHeaderFor(zlv, cNames, sourceName, c);
        return {text.begin(), text.end()};
    }
    case OutputFormat::Png:
        return PanelPreviewPng(zlv, panel);
    case OutputFormat::Wiring:
        return WiringSheetPng(zlv, panel);
    case OutputFormat::Zlv:
        break;
    }
    return zlv;
}

bool IsStandardStreamName(const std::filesystem::path& path) {
    // native() is compared by character because its character type differs between platforms.
    return path.native().size() == 1 && path.native()[0] == '-';
}

std::string CNamesFor(const std::filesystem::path& output, const std::filesystem::path& input) {
    if (!IsStandardStreamName(output))
        return output.u8string();
    // Output "-" from cat.png gives "cat.h".
    return (IsStandardStreamName(input) ? std::string("zlv") : input.stem().u8string()) + ".h";
}

std::string SourceNameFor(const std::filesystem::path& input) {
    return IsStandardStreamName(input) ? "standard input" : input.filename().u8string();
}

void CheckCElementType(OutputFormat format, CElementType type, LcdMode mode) {
    if (format == OutputFormat::C && type == CElementType::Uint16 && mode != LcdMode::OnePixelInTwoBytes)
        throw ConversionError("--c-type uint16_t holds mode-4 pixels only, and this is mode 2 (a picture is made "
                              "mode 4 by --two-bytes)");
}

namespace {

// The options that shape the data, as the command line spells them.
std::string DataOptionsText(const ConvertOptions& options) {
    // These tables are indexed by the enum's numeric value, so they must follow the order of the
    // enumerators. Entry 0 must be a string, not null: the arguments of add are built even when
    // the option is not given.
    static const char* const kDithers[] = {"", "floyd-steinberg", "ordered"};
    static const char* const kRotations[] = {"", "90", "180", "270"};
    static const char* const kFlips[] = {"", "horizontal", "vertical"};
    std::string text;
    // Joins with single spaces, in the order of the calls below, for example "--stretch --dither
    // ordered --rotate 90". Defaults leave no trace, so a conversion with none of these options
    // gives an empty text.
    auto add = [&](bool given, const std::string& option) {
        if (given)
            text += (text.empty() ? "" : " ") + option;
    };
    add(options.stretchToFit, "--stretch");
    add(options.twoBytesPerPixel, "--two-bytes");
    add(options.orientation == OrientationUse::KeepStored, "--keep-orientation");
    add(options.dither != DitherMethod::None, std::string("--dither ") + kDithers[static_cast<int>(options.dither)]);
    add(options.rounding == LevelRounding::Nearest, "--round nearest");
    add(options.turn.rotation != Rotation::None,
        std::string("--rotate ") + kRotations[static_cast<int>(options.turn.rotation)]);
    add(options.turn.flip != Flip::None, std::string("--flip ") + kFlips[static_cast<int>(options.turn.flip)]);
    add(!options.panelFix.IsEmpty(), "--panel-fix " + PanelFaultList(options.panelFix));
    return text;
}

}  // namespace

COutputOptions CRecordingOptions(COutputOptions c, const ConvertOptions& options) {
    // Both fields are replaced, whatever the caller had in them; the name, type and attribute pass
    // through.
    c.madeWith = DataOptionsText(options);
    c.panelFaults = PanelFaultList(options.panelFix);
    return c;
}

}  // namespace zelvane
