/*
 * Turns the argument list into a CommandLine, or throws UsageError for the first mistake met.
 * ParseCommandLine walks the arguments with a cursor, looks each option up in one table and lets
 * that table's entry change the line; the rules that span several options are checked once
 * everything is read. The table joins this file's own options with the job options from
 * JobOptionTable, in the order --help prints them. Parsing and the help text read the same table,
 * so an option added there is both accepted and listed. The tables are built once and kept for the
 * process, because entries point into one another.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "job_option_table.h"
#include "option_values.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

// Walks the arguments; "--name=value" and "--name value" both give a value.
class ArgumentCursor {
public:
    // Keeps a reference, not a copy: args must outlive the cursor. ParseCommandLine relies on this
    // too when it holds on to the path Next returned while taking further arguments.
    explicit ArgumentCursor(const std::vector<fs::path>& args) : m_args(args) {}
    bool Done() const { return m_next >= m_args.size(); }
    // Unchecked: call it only while Done() is false, as ValueFor and the parsing loop do.
    const fs::path& Next() { return m_args[m_next++]; }

    // hasInline is separate from the text because "--name=" gives a value too, an empty one, and
    // must not swallow the next argument. A separate value is taken whatever it looks like, so "-o
    // -" works and "-o -q" names a file "-q". It is returned in its native form, without the trip
    // through UTF-8 that an inline one makes.
    fs::path ValueFor(const std::string& option, const std::string& inlineValue, bool hasInline) {
        if (hasInline)
            return fs::u8path(inlineValue);
        if (Done())
            throw UsageError("option " + option + " needs a value");
        return Next();
    }

private:
    const std::vector<fs::path>& m_args;
    std::size_t m_next = 0;
};

// A whole number from 1 to `most`; else the usage error "NEED from 1 to
// MOST, not 'TEXT'".
long long BoundedCount(const std::string& text, long long most, const std::string& need) {
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    // The first character must be a digit because strtoll itself would skip blanks and take a
    // sign: " 5" and "+5" are refused. In that case end stays null, which the next test checks
    // before reading through it.
    const long long value = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtoll(text.c_str(), &end, 10);
    // "4x" parses as 4 but leaves end at the "x", so it is refused; so are 0, anything above most,
    // and a number too long for long long.
    if (errno != 0 || !end || *end != '\0' || value <= 0 || value > most)
        throw UsageError(need + " from 1 to " + std::to_string(most) + ", not '" + text + "'");
    return value;
}

// -j's worker count, within reason.
unsigned ParseJobs(const std::string& text) {
    // Zero is refused here, which leaves 0 in CommandLine::jobs free to mean that -j was not
    // given; the batch then uses the processor count.
    return static_cast<unsigned>(BoundedCount(text, 1024, "-j needs a whole number"));
}

// --memory-budget's megabytes, at most 1 TB.
std::uint64_t ParseMemoryBudget(const std::string& text) {
    const long long megabytes = BoundedCount(text, 1LL << 20, "--memory-budget needs megabytes, a whole number");
    // Megabytes to bytes: 1024 becomes 1,073,741,824. The largest value let through, 2^20, becomes
    // 2^40, so the shift cannot overflow 64 bits.
    return static_cast<std::uint64_t>(megabytes) << 20;
}

// A job option set from its value, its mistakes usage errors.
void ApplyJobOption(const JobOption& option, CommandLine& line, const std::string& value) {
    // RunZlvconvert turns only UsageError into the usage message and exit status 2, so the option
    // table's own exception type must not leave the parser.
    try {
        option.apply(line, value);
    } catch (const OptionValueError& e) {
        throw UsageError(e.what());
    }
}

// An empty -o or -d would otherwise read as "not given" and write beside the input.
fs::path NonEmptyPath(const std::string& option, const fs::path& path) {
    if (path.empty())
        throw UsageError("option " + option + " needs a path, not an empty one");
    return path;
}

using Kind = OptionValueKind;

// An option handled here and not by the job table. The effect gets the line, the option's name as
// typed (for its error messages) and the value, an empty path when the kind is None.
struct OwnOption {
    OptionSpelling spelling;
    OwnOptionEffect effect;
};

void SetAction(CommandLine& line, CommandLine::Action action) { line.action = action; }

// The command line's own options that --help lists before the job's, then after them.
const std::vector<OwnOption>& OwnOptionsBefore() {
    // Static because CommandLineOptions stores the addresses of these spellings; the vector must
    // not be changed once built.
    static const std::vector<OwnOption> options = {
        {{"--output", "-o", "FILE", Kind::Path, {},
          "output of the one INPUT; - writes it to standard output\n"
          "(a device or a FIFO is written to, never replaced)"},
         [](CommandLine& line, const std::string& spelled, const fs::path& value) {
             line.outputFile = NonEmptyPath(spelled, value);
         }},
        {{"--dir", "-d", "DIR", Kind::Path, {},
          "folder for the outputs of several inputs\n"
          "(without -o or -d each output goes beside its input)\n"
          "An INPUT of - is read from standard input (up to 512 MB).\n"
          "A .zlv INPUT (told by its first byte, 2 or 4, whatever\n"
          "its name) is taken as it is: as a PNG of its colours,\n"
          "a C array or a wiring sheet, and checked on the way;\n"
          "--rotate, --flip and --panel-fix make it again for\n"
          "another panel, in its own mode"},
         [](CommandLine& line, const std::string& spelled, const fs::path& value) {
             line.outputFolder = NonEmptyPath(spelled, value);
         }},
    };
    return options;
}

const std::vector<OwnOption>& OwnOptionsAfter() {
    static const std::vector<OwnOption> options = {
        {{"--memory-budget", nullptr, "MB", Kind::Number, {},
          "\nthe most the decoders' large buffers (a progressive\n"
          "JPEG's coefficients, a whole picture the platform's\n"
          "decoder holds) take at once, all -j workers together\n"
          "(default 1024); a worker waits for its share, and a\n"
          "picture needing more than all of it is refused"},
         [](CommandLine& line, const std::string&, const fs::path& value) {
             line.memoryBudgetBytes = ParseMemoryBudget(value.u8string());
         }},
        {{"--info", nullptr, nullptr, Kind::None, {},
          "check .zlv files and print mode, width and height; for\n"
          "a picture, its format, size and stored orientation\n"
          "(as it is: --rotate, --flip, --panel-fix change nothing)"},
         [](CommandLine& line, const std::string&, const fs::path&) { SetAction(line, CommandLine::Action::Info); }},
        {{"--jobs", "-j", "N", Kind::Number, {},
          "convert N inputs at once (default: one per processor\n"
          "this process may use); -j 1 converts them in turn"},
         [](CommandLine& line, const std::string&, const fs::path& value) {
             line.jobs = ParseJobs(value.u8string());
         }},
        {{"--quiet", "-q", nullptr, Kind::None, {}, "no progress lines, only failures and warnings"},
         [](CommandLine& line, const std::string&, const fs::path&) { line.quiet = true; }},
        {{"--help", "-h", nullptr, Kind::None, {}, "this text"},
         [](CommandLine& line, const std::string&, const fs::path&) { SetAction(line, CommandLine::Action::Help); }},
        {{"--version", nullptr, nullptr, Kind::None, {}, "the program's version"},
         [](CommandLine& line, const std::string&, const fs::path&) {
             SetAction(line, CommandLine::Action::Version);
         }},
    };
    return options;
}

// Exact matches only: no shortened long names and no values attached to short ones. The result
// points into the static table, or is null for an unknown name. Options without a short name hold
// a null there, which must be tested before the comparison.
const CommandLineOption* OptionNamed(const std::string& name) {
    for (const CommandLineOption& option : CommandLineOptions()) {
        const OptionSpelling& spelling = *option.spelling;
        if (name == spelling.longName || (spelling.shortName && name == spelling.shortName))
            return &option;
    }
    return nullptr;
}

// An option's lines in --help: its names at column 2 (a long name alone at
// 6), its text at column 24.
std::string HelpLines(const OptionSpelling& spelling) {
    constexpr std::size_t kTextColumn = 24;
    const std::string indent(kTextColumn, ' ');
    std::string lines = spelling.shortName ? std::string("  ") + spelling.shortName + ", " : std::string(6, ' ');
    lines += spelling.longName;
    if (spelling.valueName)
        lines += std::string(" ") + spelling.valueName;
    const char* text = spelling.help;
    // A help text that starts with a line break asks for its text below the name, as
    // --memory-budget does: its name and "MB" already reach column 24.
    if (*text == '\n') {
        lines += "\n" + indent;
        ++text;
    } else {
        // Pads to the text column but keeps at least two spaces. "  -o, --output FILE" is 19
        // characters and gets 5; a name part of 23 gets 2, and its text starts one column late.
        lines += std::string(lines.size() + 2 > kTextColumn ? 2 : kTextColumn - lines.size(), ' ');
    }
    // Each line break inside the text is followed by the indent, so the help strings in the tables
    // carry no padding of their own.
    for (; *text; ++text)
        lines += *text == '\n' ? "\n" + indent : std::string(1, *text);
    return lines + "\n";
}

std::string OptionHelpLines() {
    std::string lines;
    for (const CommandLineOption& option : CommandLineOptions())
        lines += HelpLines(*option.spelling);
    return lines;
}

// The test card and the C output options, which other options rule out or need.
void ValidatePanelOptions(const CommandLine& line) {
    try {
        // Comes before the test card's early return, so the job options' own rules hold for
        // conversions, --info and the test card alike.
        CheckJobOptions(line);
    } catch (const OptionValueError& e) {
        throw UsageError(e.what());
    }
    if (!line.testCard)
        return;
    if (line.action == CommandLine::Action::Info)
        throw UsageError("--test-card and --info cannot be used together");
    if (!line.inputs.empty())
        throw UsageError("--test-card takes no input picture");
    // Without an input there is no name to derive the output's from.
    if (line.outputFile.empty())
        throw UsageError("--test-card needs -o FILE");
}

// Standard input is read once, and has no name to name an output after.
void ValidateStandardInput(const CommandLine& line) {
    // The limit of one holds for --info as well; the need for -o below is only a conversion's,
    // since --info writes no output file.
    const auto count = std::count_if(line.inputs.begin(), line.inputs.end(), IsStandardStream);
    if (count > 1)
        throw UsageError("standard input (-) can be read only once");
    if (count == 1 && line.action == CommandLine::Action::Convert && line.outputFile.empty())
        throw UsageError("standard input has no name to name its output after: add -o FILE (or -o - for "
                         "standard output)");
}

// Runs after the last argument, so the order in which options were given does not matter. The
// first broken rule throws and the rest go unreported.
void Validate(const CommandLine& line) {
    if (line.action != CommandLine::Action::Convert && line.action != CommandLine::Action::Info)
        return;
    ValidatePanelOptions(line);
    // The test card has no inputs, so it must leave before the check that asks for one.
    if (line.testCard)
        return;
    if (line.inputs.empty())
        throw UsageError(line.action == CommandLine::Action::Info ? "--info needs a .zlv file or a picture"
                                                                  : "no input picture given");
    ValidateStandardInput(line);
    // The rules after this block concern where conversions write, so --info leaves here.
    if (line.action == CommandLine::Action::Info) {
        if (line.frames)
            throw UsageError("--frames and --info cannot be used together");
        return;
    }
    if (!line.outputFile.empty() && !line.outputFolder.empty())
        throw UsageError("-o and -d cannot be used together");
    if (!line.outputFile.empty() && line.inputs.size() > 1)
        throw UsageError("-o names the output of one input; use -d DIR for several");
    if (line.frames && line.inputs.size() > 1)
        throw UsageError("--frames takes one input (an animated GIF)");
    // A C array holds all frames in one output and can go down a single stream; the other formats
    // make one file for each frame.
    if (IsStandardStream(line.outputFile) && line.frames && line.format != OutputFormat::C)
        throw UsageError("--frames writes a file per frame: -o - needs --format c");
}


}  // namespace

// Compares the native text, so it works for wide paths too. An empty path is not a stream, and a
// file really called "-" can be reached as "./-".
bool IsStandardStream(const fs::path& path) { return path.native().size() == 1 && path.native()[0] == '-'; }

CommandLine ParseCommandLine(const std::vector<fs::path>& args) {
    CommandLine line;
    ArgumentCursor cursor(args);
    bool optionsEnded = false;
    while (!cursor.Done()) {
        const fs::path& given = cursor.Next();
        // A lone "-" is an input, not an option, and keeps its meaning of standard input even
        // after "--". An empty argument also counts as an input.
        if (optionsEnded || given.empty() || given.native()[0] != '-' || IsStandardStream(given)) {
            line.inputs.push_back(given);
            continue;
        }
        const std::string arg = given.u8string();
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options split at "=", and only at the first: "--output=a=b" gives the value
        // "a=b", while "-o=x" stays whole and is unknown.
        const auto equals = arg.find('=');
        const bool hasInline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, equals) : arg;
        const std::string inlineValue = hasInline ? arg.substr(equals + 1) : std::string();
        // Calling path, or value through it, may consume the next argument, so it is run at most
        // once for an option, and only for one that takes a value.
        auto path = [&] { return cursor.ValueFor(name, inlineValue, hasInline); };
        auto value = [&] { return path().u8string(); };

        const CommandLineOption* option = OptionNamed(name);
        // "-j" alone is found in the table; this takes the joined form, so "-jx" is reported as a
        // bad number, not as an unknown option.
        if (!option && name.compare(0, 2, "-j") == 0 && name.size() > 2) {
            line.jobs = ParseJobs(name.substr(2));  // -j4
            continue;
        }
        if (!option)
            throw UsageError("unknown option " + name);
        if (hasInline && option->spelling->kind == OptionValueKind::None)
            throw UsageError("option " + name + " takes no value");
        const bool takesValue = option->spelling->kind != OptionValueKind::None;
        // Each table entry has either job or own set, the other null. Job options get their value
        // as UTF-8 text; own options get the path itself.
        if (option->job)
            ApplyJobOption(*option->job, line, takesValue ? value() : std::string());
        else
            option->own(line, name, takesValue ? path() : fs::path());
        // Help and version win at once: later arguments are not read and Validate is skipped, so
        // "--help --nonsense" still prints the help. A mistake before them has already thrown.
        if ((line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version))
            return line;
    }
    Validate(line);
    return line;
}

// Entries hold pointers into the option tables, which therefore have to stay in place for as long
// as this one. The order of the three additions is the order of the lines in --help.
const std::vector<CommandLineOption>& CommandLineOptions() {
    static const std::vector<CommandLineOption> options = [] {
        std::vector<CommandLineOption> all;
        auto addOwn = [&](const std::vector<OwnOption>& own) {
            for (const OwnOption& option : own)
                all.push_back({&option.spelling, nullptr, option.effect});
        };
        addOwn(OwnOptionsBefore());
        for (const JobOption& option : JobOptionTable())
            all.push_back({&option.spelling, &option, nullptr});
        addOwn(OwnOptionsAfter());
        return all;
    }();
    return options;
}

// Only the option list is generated from the table; the text around it is fixed and names options
// such as --panel-fix and --test-card, so renaming one means editing it here as well.
std::string UsageText() {
    return "Usage: zlvconvert [options] INPUT...\n"
           "       zlvconvert --info FILE...\n"
           "       zlvconvert [options] - -o - <in.png >out.zlv\n"
           "Converts pictures to Zelvane LCD Bitmap Data (.zlv) for the 130 x 130 panel,\n"
           "as the Zelvane Photo Importer dialog saves them, or to another panel's data.\n"
           "\n" +
           OptionHelpLines() +
           "\n"
           "My panel shows it wrong:\n"
           "  1. zlvconvert --test-card -o card.zlv (add --two-bytes for mode 4) and show\n"
           "     card.zlv on the panel\n"
           "  2. zlvconvert --format wiring card.zlv -o sheet.png and find the tile that\n"
           "     looks like the panel\n"
           "  3. pass the name printed under it: zlvconvert --panel-fix bytes photo.jpg\n"
           "     (two faults: --panel-fix bytes,mirrored); a card made with --test-card\n"
           "     and the same --panel-fix now shows right. Mounted turned: --rotate.\n"
           "\n"
           "Bringing up your panel: --panel NAME --test-card -o card.bin, and its wiring\n"
           "sheet: --panel NAME --test-card --format wiring -o sheet.png. Then:\n"
           "  16-bit TFTs (rgb565): 2 bytes a pixel, high byte first (COLMOD 0x55). Noisy\n"
           "     colours: --panel-fix bytes; red and blue swapped: red-blue (MADCTL BGR);\n"
           "     inverted: inverted (INVON/INVOFF); mirrored, upside-down: MADCTL MX, MY.\n"
           "  1-bit OLEDs (mono-pages): pages of 8 rows, a byte a column, top row in bit 0\n"
           "     (ssd1306 horizontal addressing; sh1106 a page at a time, from column 2);\n"
           "     greys by --dither; mirrored, upside-down, inverted (0xA1, 0xC8, 0xA7).\n"
           "  Grey OLEDs (gray4): 2 pixels a byte, the first in the high nibble.\n"
           "  18-bit TFTs (rgb666): 3 bytes a pixel, each colour in its top 6 bits\n"
           "     (COLMOD 0x66); the 16-bit fixes but bytes.\n"
           "\n"
           "Each failure is reported and the batch goes on, but outputs that would clash\n"
           "stop the whole batch before anything is converted.\n"
           "Exit status: 0 when every input succeeded, 1 when any failed, 2 for a usage error.\n"
           "Help: man zlvconvert, and share/doc/zlvconvert/html/main.htm under the prefix\n"
           "zlvconvert is installed in (/usr for the Debian package); a program not\n"
           "installed has help/main.htm beside it, or Zelvane_Photo.chm on Windows.\n";
}

}  // namespace zelvane
