/*
 * Turns a panel's name, or a text such as "240x320:rgb565", into a PanelSpec. ParsePanel lowers
 * the text and looks through the constant table of presets first; only a text that matches none is
 * parsed as a size and format. Bad input ends in std::invalid_argument, with a message that gives
 * the accepted names or range.
 */
#include "panel_preset.h"

#include <cctype>
#include <stdexcept>

namespace zelvane {

namespace {

PanelSpec Raw(const char* name, std::int32_t width, std::int32_t height, PanelFormat format) {
    return {name, width, height, format, false};
}

// The first entry is what DefaultPanel returns, so order matters. Names must be lower case,
// because ParsePanel compares them with lowered text.
const std::vector<PanelSpec> kPresets = {
    {"zelvane", 130, 130, PanelFormat::Rgb444, true},
    Raw("st7735", 128, 160, PanelFormat::Rgb565),
    Raw("st7789", 240, 320, PanelFormat::Rgb565),
    Raw("ili9341", 240, 320, PanelFormat::Rgb565),
    Raw("gc9a01", 240, 240, PanelFormat::Rgb565),
    Raw("ssd1351", 128, 128, PanelFormat::Rgb565),
    Raw("ssd1331", 96, 64, PanelFormat::Rgb565),
    Raw("ili9488", 320, 480, PanelFormat::Rgb666),
    Raw("ssd1306", 128, 64, PanelFormat::MonoPages),
    Raw("sh1106", 128, 64, PanelFormat::MonoPages),
    Raw("pcd8544", 84, 48, PanelFormat::MonoPages),
    Raw("ssd1327", 128, 128, PanelFormat::Gray4),
};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool AllDigits(const std::string& text) {
    // Without this an empty side, as in "x320:mono", would pass the loop and reach std::stoi,
    // which throws its own exception.
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A side of 1 ... kMostPanelEdge in decimal digits; -1 for anything else.
std::int32_t ParseSide(const std::string& text) {
    // Five digits at most keep std::stoi within range, and the digit test refuses the signs and
    // leading spaces it would accept.
    if (!AllDigits(text) || text.size() > 5)
        return -1;
    const int side = std::stoi(text);
    return side >= 1 && side <= kMostPanelEdge ? side : -1;
}

[[noreturn]] void ThrowUnknownPanel(const std::string& text) {
    throw std::invalid_argument("unknown panel '" + text + "' (known panels: " + PanelPresetNames() +
                                "; or WIDTHxHEIGHT:FORMAT, FORMAT one of " + PanelFormatNames() + ")");
}

PanelSpec ParseDescribedPanel(const std::string& text, const std::string& lower) {
    // Positions found in `lower` also fit `text`, since lowering keeps the length; messages can
    // thus quote the caller's spelling.
    const std::size_t colon = lower.find(':');
    const std::size_t by = lower.find('x');
    if (colon == std::string::npos || by == std::string::npos || by > colon)
        ThrowUnknownPanel(text);
    // In "240x320:rgb565" the x is at 3 and the colon at 7, so the height is the 7 - 3 - 1 = 3
    // characters from position 4.
    const std::int32_t width = ParseSide(lower.substr(0, by));
    const std::int32_t height = ParseSide(lower.substr(by + 1, colon - by - 1));
    if (width < 0 || height < 0)
        throw std::invalid_argument("panel size '" + text.substr(0, colon) + "': each side is a whole number from 1 to " +
                                    std::to_string(kMostPanelEdge));
    const std::optional<PanelFormat> format = PanelFormatNamed(lower.substr(colon + 1));
    if (!format)
        throw std::invalid_argument("unknown panel format '" + text.substr(colon + 1) + "' (" + PanelFormatNames() + ")");
    // Built from the parsed values, so "0240X320:RGB565" is named "240x320:rgb565".
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + ":" + PanelFormatName(*format);
    return {name, width, height, *format, false};
}

}  // namespace

const std::vector<PanelSpec>& PanelPresets() { return kPresets; }

const PanelSpec& DefaultPanel() { return kPresets.front(); }

std::string PanelPresetNames() {
    std::string names;
    for (const PanelSpec& preset : kPresets)
        names += (names.empty() ? "" : ", ") + preset.name;
    return names;
}

PanelSpec ParsePanel(const std::string& text) {
    const std::string lower = Lower(text);
    for (const PanelSpec& preset : kPresets)
        if (lower == preset.name)
            return preset;
    return ParseDescribedPanel(text, lower);
}

}  // namespace zelvane
