/*
 * Turns the words of option values into enums, numbers and checked strings, and refuses the rest
 * with an OptionValueError that carries the user's message. Formats, dithers, roundings and C
 * types each have one table, read by Chosen for parsing and by WordsOf for listing, so the two
 * cannot drift apart. Rotations, flips and panel faults go through parsers of their own, whose
 * refusals are reworded here. Nothing is kept between calls.
 */
#include "option_values.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace zelvane {

namespace {

// One word and the value it stands for. The order of a table's entries is the order users see in
// refusals and word lists.
template <typename Value>
struct Choice {
    const char* name;
    Value value;
};

constexpr Choice<OutputFormat> kFormats[] = {
    {"zlv", OutputFormat::Zlv}, {"c", OutputFormat::C}, {"png", OutputFormat::Png}, {"wiring", OutputFormat::Wiring}};
constexpr Choice<DitherMethod> kDithers[] = {
    {"none", DitherMethod::None}, {"floyd-steinberg", DitherMethod::FloydSteinberg}, {"ordered", DitherMethod::Ordered}};
constexpr Choice<LevelRounding> kRoundings[] = {{"truncate", LevelRounding::Truncate}, {"nearest", LevelRounding::Nearest}};
// The default, unsigned char, has no name: it is what no --c-type gives.
constexpr Choice<CElementType> kCTypes[] = {{"uint8_t", CElementType::Uint8}, {"uint16_t", CElementType::Uint16}};

// The value `text` names for `option`; any other word lists the words there are.
template <typename Value, std::size_t N>
Value Chosen(const char* option, const std::string& text, const Choice<Value> (&choices)[N]) {
    // Grows as the loop passes entries that do not match, so it holds the whole table by the time
    // the throw is reached.
    std::string names;
    for (std::size_t i = 0; i < N; ++i) {
        if (text == choices[i].name)
            return choices[i].value;
        // The separator goes before each word but the first: four formats give "zlv, c, png or
        // wiring", two roundings "truncate or nearest".
        names += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + choices[i].name;
    }
    throw OptionValueError(std::string("unknown ") + option + " '" + text + "' (" + names + ")");
}

template <typename Value, std::size_t N>
std::vector<std::string> WordsOf(const Choice<Value> (&choices)[N]) {
    std::vector<std::string> words;
    for (const Choice<Value>& choice : choices)
        words.emplace_back(choice.name);
    return words;
}

}  // namespace

std::vector<std::string> OutputFormatWords() { return WordsOf(kFormats); }
std::vector<std::string> DitherMethodWords() { return WordsOf(kDithers); }
std::vector<std::string> LevelRoundingWords() { return WordsOf(kRoundings); }
std::vector<std::string> CElementTypeWords() { return WordsOf(kCTypes); }
// ParseRotation also takes 0 and ParseFlip none, which no option offers: they are what leaving it out gives.
std::vector<std::string> RotationWords() { return {"90", "180", "270"}; }
std::vector<std::string> FlipWords() { return {"horizontal", "vertical"}; }

std::vector<std::string> PanelFaultWords() {
    std::vector<std::string> words;
    for (PanelFault fault : AllPanelFaults())
        words.emplace_back(PanelFaultName(fault));
    return words;
}

OutputFormat OutputFormatNamed(const std::string& text) { return Chosen("--format", text, kFormats); }
DitherMethod DitherMethodNamed(const std::string& text) { return Chosen("--dither", text, kDithers); }
LevelRounding LevelRoundingNamed(const std::string& text) { return Chosen("--round", text, kRoundings); }
CElementType CElementTypeNamed(const std::string& text) { return Chosen("--c-type", text, kCTypes); }

Rotation RotationNamed(const std::string& text) {
    Rotation rotation = Rotation::None;
    if (!ParseRotation(text, rotation))
        throw OptionValueError("unknown --rotate '" + text + "' (90, 180 or 270 degrees clockwise)");
    return rotation;
}

Flip FlipNamed(const std::string& text) {
    Flip flip = Flip::None;
    if (!ParseFlip(text, flip))
        throw OptionValueError("unknown --flip '" + text + "' (horizontal or vertical)");
    return flip;
}

// Only std::invalid_argument is reworded, to put the option's name before the parser's message;
// other exceptions pass through as they are.
PanelFaults PanelFaultsFrom(const std::string& text) {
    try {
        return ParsePanelFaults(text);
    } catch (const std::invalid_argument& e) {
        throw OptionValueError(std::string("--panel-fix: ") + e.what());
    }
}

std::int64_t MaxPixelsFrom(const std::string& text) {
    const std::string error = "--max-pixels needs a positive whole number, not '" + text + "'";
    // strtoll would skip leading spaces and take a sign, so " 5", "+5" and "-5" are refused here
    // by their first character.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        throw OptionValueError(error);
    // strtoll sets errno on overflow but does not clear it on success; an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Overflow shows in errno, trailing text such as the k of "12k" in *end, and "0", which passes
    // the digit test, in the value.
    if (errno != 0 || *end != '\0' || value <= 0)
        throw OptionValueError(error);
    return value;
}

std::string CNameFrom(const std::string& text) {
    if (!IsValidCIdentifier(text))
        throw OptionValueError("--c-name '" + text + "' is not a C identifier (letters, digits and _, "
                               "not starting with a digit, not a keyword)");
    return text;
}

std::string CAttributeFrom(const std::string& text) {
    if (!IsValidCAttribute(text))
        throw OptionValueError("--c-attribute needs printable text on one line");
    return text;
}

std::vector<OutputFormat> OutputFormatsNamed(const std::string& text) {
    std::vector<OutputFormat> formats;
    // No text means no formats; the loop below would read it as one empty word and throw.
    if (text.empty())
        return formats;
    std::size_t start = 0;
    // The <= lets a trailing comma count: "png," leaves start at 4, equal to the size, and the
    // empty word there is refused. For "png,c" start goes 0, 4, 6 and the loop ends. Order and
    // duplicates are kept.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        formats.push_back(OutputFormatNamed(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return formats;
}

}  // namespace zelvane
