// Prints zlvconvert's options as JSON, in --help's order: the job's table
// (pipeline/job_option_table.h) with every front end's name for each, and
// the command line's own. check_options.py holds the front ends that cannot
// read the table to it.

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

using zelvane::CommandLineOption;
using zelvane::FrontEndUse;
using zelvane::OptionSpelling;
using zelvane::OptionValueKind;

// A null pointer becomes a bare JSON null, so a missing name stays distinct from an empty one,
// which becomes "". Quotes, backslashes and newlines are escaped, and other bytes pass through
// unchanged.
std::string Quoted(const char* text) {
    if (!text)
        return "null";
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += std::string("\\") + *c;
        else if (*c == '\n')
            out += "\\n";
        else
            out += *c;
    }
    return out + "\"";
}

const char* KindName(OptionValueKind kind) {
    switch (kind) {
    case OptionValueKind::None: return "switch";
    case OptionValueKind::Word: return "word";
    case OptionValueKind::WordList: return "list";
    case OptionValueKind::Number: return "number";
    case OptionValueKind::Text: return "text";
    case OptionValueKind::Path: return "path";
    }
    // Reached only by a value outside the enumerators above; with no default label, compilers can
    // warn when a new kind lacks its case.
    return "?";
}

std::string Words(const std::vector<std::string>& words) {
    std::string out = "[";
    // The opening bracket makes the size 1 until a word is added, so only later words get a comma:
    // a and b give ["a", "b"], no words give [].
    for (const std::string& word : words)
        out += (out.size() > 1 ? ", " : "") + Quoted(word.c_str());
    return out + "]";
}

// Starts with a comma because it continues an object that Row has already begun. Key "page" yields
// the members "page" and "pageLeftOut", either of which may be null.
std::string Use(const char* key, const FrontEndUse& use) {
    return ", \"" + std::string(key) + "\": " + Quoted(use.name) + ", \"" + key + "LeftOut\": " +
           Quoted(use.leftOutBecause);
}

// The spelling pointer must be set, as it is dereferenced unchecked; the job pointer may be null.
std::string Row(const CommandLineOption& option) {
    const OptionSpelling& spelling = *option.spelling;
    std::string row = "{\"owner\": " + Quoted(option.job ? "job" : "command line") +
                      ", \"long\": " + Quoted(spelling.longName) + ", \"short\": " + Quoted(spelling.shortName) +
                      ", \"value\": " + Quoted(spelling.valueName) + ", \"kind\": " + Quoted(KindName(spelling.kind)) +
                      ", \"words\": " + Words(spelling.words) + ", \"help\": " + Quoted(spelling.help);
    // Without a job entry these members are absent, not null, so a reader should look at "owner"
    // first.
    if (option.job)
        row += ", \"module\": " + Quoted(option.job->moduleName) + Use("cmake", option.job->cmake) +
               Use("page", option.job->page);
    return row + "}";
}

}  // namespace

int main() {
    std::string out = "[\n";
    const auto& options = zelvane::CommandLineOptions();
    // JSON allows no comma after the last element, so the final row gets only a newline.
    for (std::size_t i = 0; i < options.size(); ++i)
        out += "  " + Row(options[i]) + (i + 1 < options.size() ? ",\n" : "\n");
    out += "]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
