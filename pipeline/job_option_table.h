#pragma once
// Every option of the job (job_options.h), defined once: how each front end
// spells it, the value it takes, how that value is read and what zlvconvert's
// --help says of it. zlvconvert parses and documents its options from this
// table, and the browser module reads its options by it. What cannot read
// it (the module's JavaScript and types, the CMake function, the page, the
// manual page and completion made from --help) is checked against it by
// tests/options, which fail when one of them names an option differently.
//
// Adding an option: a row here, its field in JobOptions and the code that
// uses it; the tests then name every place that still lacks it.

#include <string>
#include <vector>

#include "job_options.h"

namespace zelvane {

// What an option's value is, which decides how each front end takes it.
enum class OptionValueKind {
    None,      // a switch (--stretch); the module's true or false
    Word,      // one of the option's words (--format c); all-digit words are numbers or strings in the module
    WordList,  // some of its words, comma-separated (--panel-fix bytes,mirrored); the module's string or array
    Number,    // a whole number (--max-pixels); the module's number or string
    Text,      // any text its reader takes (--c-name); the module's string
    Path,      // a file or a folder: the command line's own -o and -d
};

// How a front end has an option: by a name of its own, or not, and why not.
struct FrontEndUse {
    const char* name = nullptr;
    const char* leftOutBecause = nullptr;
};
inline FrontEndUse As(const char* name) { return {name, nullptr}; }
inline FrontEndUse LeftOut(const char* why) { return {nullptr, why}; }

// An option as zlvconvert spells and documents it.
struct OptionSpelling {
    const char* longName = nullptr;   // "--two-bytes"
    const char* shortName = nullptr;  // "-o", or nullptr
    const char* valueName = nullptr;  // "FORMAT" in --help; nullptr for a switch
    OptionValueKind kind = OptionValueKind::None;
    std::vector<std::string> words;   // Word and WordList: the words the reader takes, as its refusal lists them
    // --help's text, one line per '\n'; --help indents each line after the
    // first to the text's column. A text starting with '\n' starts on the
    // line below the option's names.
    const char* help = nullptr;
};

struct JobOption {
    OptionSpelling spelling;
    // Sets the option from its value (not read for a switch); throws
    // OptionValueError in the reader's words.
    void (*apply)(JobOptions& options, const std::string& value) = nullptr;
    const char* moduleName = nullptr;  // the browser module's camelCase name
    FrontEndUse cmake;                 // zelvane_add_pictures' keyword
    FrontEndUse page;                  // the page's control, by its element id
};

// The job's options, in the order --help lists them.
const std::vector<JobOption>& JobOptionTable();

// The option of that command-line name ("--format", or a short one), or of
// that module name ("cType"); nullptr when there is none.
const JobOption* JobOptionNamed(const std::string& commandLineName);
const JobOption* JobOptionOfModule(const std::string& moduleName);

}  // namespace zelvane
