/*
 * Refuses job options that contradict each other, and draws from a JobOptions what the panel
 * conversion and the C output's comment need. CheckJobOptions tests the rules across options
 * first, then passes the PanelOptions() subset to CheckPanelOptions, so the panel's own rules are
 * not repeated here. CRecordingOptions builds on its two-argument namesake.
 */
#include "job_options.h"

#include <stdexcept>

#include "option_values.h"

namespace zelvane {

void CheckJobOptions(const JobOptions& options) {
    const COutputOptions& c = options.c;
    // A C option counts as given when it differs from its default, so naming a default passes with
    // another format.
    const bool cOptions = !c.name.empty() || c.type != CElementType::UnsignedChar || !c.attribute.empty();
    if (cOptions && options.format != OutputFormat::C)
        throw OptionValueError("--c-name, --c-type and --c-attribute need --format c");
    if (options.testCard && options.frames)
        throw OptionValueError("--test-card and --frames cannot be used together");
    // A .zlv panel passes here: CheckCElementType has its rule, by LcdMode.
    if (options.format == OutputFormat::C && c.type == CElementType::Uint16 && !options.panel.zlvFile &&
        options.panel.format != PanelFormat::Rgb565 &&
        !(options.panel.format == PanelFormat::Rgb444 && options.convert.twoBytesPerPixel))
        throw OptionValueError(std::string("--c-type uint16_t holds rgb565 pixels (or rgb444's with --two-bytes) "
                                           "only, and ") + options.panel.name + " is " +
                               PanelFormatName(options.panel.format));
    try {
        CheckPanelOptions(options.PanelOptions());
    } catch (const std::invalid_argument& e) {
        throw OptionValueError(e.what());
    }
}

COutputOptions CRecordingOptions(const JobOptions& options) {
    COutputOptions c = CRecordingOptions(options.c, options.convert);
    std::string panel;
    if (!(options.panel == DefaultPanel()))
        panel = "--panel " + options.panel.name;
    if (options.fill)
        panel += std::string(panel.empty() ? "" : " ") + "--fill";
    // Example: "--panel NAME --fill --dither ordered". The inner call overwrites madeWith, so
    // repeated recording does not pile up text.
    if (!panel.empty())
        c.madeWith = panel + (c.madeWith.empty() ? "" : " " + c.madeWith);
    return c;
}

PanelConvertOptions JobOptions::PanelOptions() const {
    PanelConvertOptions options;
    options.panel = panel;
    options.convert = convert;
    options.fill = fill;
    return options;
}

}  // namespace zelvane
