#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "option_values.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

// Walks the arguments; "--name=value" and "--name value" both give a value.
class ArgumentCursor {
public:
    explicit ArgumentCursor(const std::vector<fs::path>& args) : m_args(args) {}
    bool Done() const { return m_next >= m_args.size(); }
    const fs::path& Next() { return m_args[m_next++]; }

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
    errno = 0;
    char* end = nullptr;
    const long long value = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || value <= 0 || value > most)
        throw UsageError(need + " from 1 to " + std::to_string(most) + ", not '" + text + "'");
    return value;
}

// -j's worker count, within reason.
unsigned ParseJobs(const std::string& text) {
    return static_cast<unsigned>(BoundedCount(text, 1024, "-j needs a whole number"));
}

// --memory-budget's megabytes, at most 1 TB.
std::uint64_t ParseMemoryBudget(const std::string& text) {
    const long long megabytes = BoundedCount(text, 1LL << 20, "--memory-budget needs megabytes, a whole number");
    return static_cast<std::uint64_t>(megabytes) << 20;
}

// The options followed by a value ("-o FILE", "--format=c"); the others take none.
constexpr const char* kValueOptions[] = {"-o",         "--output",   "-d",     "--dir",    "-j",
                                         "--jobs",     "--format",   "--dither", "--round", "--max-pixels",
                                         "--memory-budget", "--c-name", "--c-type", "--c-attribute", "--rotate",
                                         "--flip", "--panel-fix"};

bool TakesValue(const std::string& name) {
    return std::any_of(std::begin(kValueOptions), std::end(kValueOptions),
                       [&](const char* option) { return name == option; });
}

// An option's value read by option_values.h, its mistakes usage errors.
template <typename Read>
auto ValueRead(Read read, const std::string& text) {
    try {
        return read(text);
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

// The test card and the C output options, which other options rule out or need.
void ValidatePanelOptions(const CommandLine& line) {
    try {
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
    if (line.outputFile.empty())
        throw UsageError("--test-card needs -o FILE");
}

// Standard input is read once, and has no name to name an output after.
void ValidateStandardInput(const CommandLine& line) {
    const auto count = std::count_if(line.inputs.begin(), line.inputs.end(), IsStandardStream);
    if (count > 1)
        throw UsageError("standard input (-) can be read only once");
    if (count == 1 && line.action == CommandLine::Action::Convert && line.outputFile.empty())
        throw UsageError("standard input has no name to name its output after: add -o FILE (or -o - for "
                         "standard output)");
}

void Validate(const CommandLine& line) {
    if (line.action != CommandLine::Action::Convert && line.action != CommandLine::Action::Info)
        return;
    ValidatePanelOptions(line);
    if (line.testCard)
        return;
    if (line.inputs.empty())
        throw UsageError(line.action == CommandLine::Action::Info ? "--info needs a .zlv file or a picture"
                                                                  : "no input picture given");
    ValidateStandardInput(line);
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
    if (IsStandardStream(line.outputFile) && line.frames && line.format != OutputFormat::C)
        throw UsageError("--frames writes a file per frame: -o - needs --format c");
}


}  // namespace

bool IsStandardStream(const fs::path& path) { return path.native().size() == 1 && path.native()[0] == '-'; }

CommandLine ParseCommandLine(const std::vector<fs::path>& args) {
    CommandLine line;
    ArgumentCursor cursor(args);
    bool optionsEnded = false;
    while (!cursor.Done()) {
        const fs::path& given = cursor.Next();
        if (optionsEnded || given.empty() || given.native()[0] != '-' || IsStandardStream(given)) {
            line.inputs.push_back(given);
            continue;
        }
        const std::string arg = given.u8string();
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto equals = arg.find('=');
        const bool hasInline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, equals) : arg;
        const std::string inlineValue = hasInline ? arg.substr(equals + 1) : std::string();
        auto path = [&] { return cursor.ValueFor(name, inlineValue, hasInline); };
        auto value = [&] { return path().u8string(); };

        if (name == "-h" || name == "--help")
            line.action = CommandLine::Action::Help;
        else if (name == "--version")
            line.action = CommandLine::Action::Version;
        else if (name == "--info")
            line.action = CommandLine::Action::Info;
        else if (name == "--stretch")
            line.convert.stretchToFit = 1;
        else if (name == "--two-bytes")
            line.convert.twoBytesPerPixel = 1;
        else if (name == "--keep-orientation")
            line.convert.orientation = OrientationUse::KeepStored;
        else if (name == "--keep-colours")
            line.convert.keepColours = true;
        else if (name == "-j" || name == "--jobs")
            line.jobs = ParseJobs(value());
        else if (name.compare(0, 2, "-j") == 0 && name.size() > 2)
            line.jobs = ParseJobs(name.substr(2));
        else if (name == "-q" || name == "--quiet")
            line.quiet = true;
        else if (name == "-o" || name == "--output")
            line.outputFile = NonEmptyPath(name, path());
        else if (name == "-d" || name == "--dir")
            line.outputFolder = NonEmptyPath(name, path());
        else if (name == "--format")
            line.format = ValueRead(OutputFormatNamed, value());
        else if (name == "--dither")
            line.convert.dither = ValueRead(DitherMethodNamed, value());
        else if (name == "--max-pixels")
            line.convert.maxPixels = ValueRead(MaxPixelsFrom, value());
        else if (name == "--memory-budget")
            line.memoryBudgetBytes = ParseMemoryBudget(value());
        else if (name == "--test-card")
            line.testCard = true;
        else if (name == "--frames")
            line.frames = true;
        else if (name == "--round")
            line.convert.rounding = ValueRead(LevelRoundingNamed, value());
        else if (name == "--rotate")
            line.convert.turn.rotation = ValueRead(RotationNamed, value());
        else if (name == "--flip")
            line.convert.turn.flip = ValueRead(FlipNamed, value());
        else if (name == "--panel-fix")
            line.convert.panelFix.Add(ValueRead(PanelFaultsFrom, value()));
        else if (name == "--c-name")
            line.c.name = ValueRead(CNameFrom, value());
        else if (name == "--c-type")
            line.c.type = ValueRead(CElementTypeNamed, value());
        else if (name == "--c-attribute")
            line.c.attribute = ValueRead(CAttributeFrom, value());
        else
            throw UsageError("unknown option " + name);

        if (hasInline && !TakesValue(name))
            throw UsageError("option " + name + " takes no value");
        if ((line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version))
            return line;
    }
    Validate(line);
    return line;
}

std::string UsageText() {
    return "Usage: zlvconvert [options] INPUT...\n"
           "       zlvconvert --info FILE...\n"
           "       zlvconvert [options] - -o - <in.png >out.zlv\n"
           "Converts pictures to Zelvane LCD Bitmap Data (.zlv) for the 130 x 130 panel,\n"
           "as the Zelvane Photo Importer dialog saves them.\n"
           "\n"
           "  -o, --output FILE     output of the one INPUT; - writes it to standard output\n"
           "                        (a device or a FIFO is written to, never replaced)\n"
           "  -d, --dir DIR         folder for the outputs of several inputs\n"
           "                        (without -o or -d each output goes beside its input)\n"
           "                        An INPUT of - is read from standard input (up to 512 MB).\n"
           "                        A .zlv INPUT (told by its first byte, 2 or 4, whatever\n"
           "                        its name) is taken as it is: as a PNG of its colours,\n"
           "                        a C array or a wiring sheet, and checked on the way;\n"
           "                        --rotate, --flip and --panel-fix make it again for\n"
           "                        another panel, in its own mode\n"
           "      --stretch         \"Stretch to fit\": exactly 130 x 130\n"
           "      --two-bytes       \"2 bytes/pixel\": even width, mode 4 (else mode 2)\n"
           "      --format FORMAT   zlv (default), c (a C header with the .zlv bytes),\n"
           "                        png (what the panel shows) or wiring (a PNG of what\n"
           "                        it shows under each common wiring fault; takes .zlv\n"
           "                        files as they are)\n"
           "      --c-name NAME     the C array's name (default: from the output's name)\n"
           "      --c-type TYPE     uint8_t, or uint16_t: one 0x0RGB word a pixel (mode 4);\n"
           "                        default unsigned char\n"
           "      --c-attribute TEXT  put after the array's name, e.g. a section attribute\n"
           "      --dither METHOD   none (default), floyd-steinberg or ordered\n"
           "      --round MODE      truncate (default) or nearest: each channel to its\n"
           "                        nearest of the 16 levels (the dithers always do)\n"
           "      --rotate DEGREES  90, 180 or 270: turn the picture clockwise once it\n"
           "                        stands upright, before it is fitted (a 640 x 480\n"
           "                        photo turned 90 fits as 97 x 130)\n"
           "      --flip SIDE       horizontal (left and right) or vertical (top and\n"
           "                        bottom): mirror the picture, after --rotate\n"
           "      --panel-fix FAULT[,FAULT...]\n"
           "                        make the data for a panel with these faults, so that\n"
           "                        it shows the picture right; the wiring sheet names\n"
           "                        each under its tile:\n"
           "                          bytes        the two bytes of a pixel (mode 4) or\n"
           "                                       of each byte pair (mode 2) swapped\n"
           "                          nibbles      the two nibbles of every byte swapped\n"
           "                          pairs        the two pixels of each pair swapped\n"
           "                          red-blue     red and blue swapped\n"
           "                          mirrored     mirrored scan (right to left)\n"
           "                          upside-down  upside-down scan (bottom to top)\n"
           "                        A panel applies them in this order; the data makes up\n"
           "                        for them in reverse. The header and mode stay; with\n"
           "                        --format png you see what that panel will show, with\n"
           "                        --format wiring its tile is added last\n"
           "      --test-card       write the panel test card to -o FILE (no input)\n"
           "      --frames          every frame of an animated GIF, each fitted as a still:\n"
           "                        NAME-000.zlv, NAME-001.zlv, ... (NAME from -o, else\n"
           "                        the input's); with --format c one file of all frames\n"
           "                        and their delays. Other pictures give NAME-000 alone\n"
           "                        (APNG is not read as an animation: its first frame)\n"
           "      --keep-orientation\n"
           "                        the pixels as stored: a photo is not turned upright\n"
           "                        by its Exif or TIFF orientation\n"
           "      --keep-colours    the colours as stored: an embedded colour profile\n"
           "                        (Adobe RGB, a camera's) is not converted to sRGB\n"
           "      --max-pixels N    refuse pictures of more than N pixels (default 178956970)\n"
           "      --memory-budget MB\n"
           "                        the most the decoders' large buffers (a progressive\n"
           "                        JPEG's coefficients, a whole picture the platform's\n"
           "                        decoder holds) take at once, all -j workers together\n"
           "                        (default 1024); a worker waits for its share, and a\n"
           "                        picture needing more than all of it is refused\n"
           "      --info            check .zlv files and print mode, width and height; for\n"
           "                        a picture, its format, size and stored orientation\n"
           "                        (as it is: --rotate, --flip, --panel-fix change nothing)\n"
           "  -j, --jobs N          convert N inputs at once (default: one per processor\n"
           "                        this process may use); -j 1 converts them in turn\n"
           "  -q, --quiet           no progress lines, only failures and warnings\n"
           "  -h, --help            this text\n"
           "      --version         the program's version\n"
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
           "Each failure is reported and the batch goes on, but outputs that would clash\n"
           "stop the whole batch before anything is converted.\n"
           "Exit status: 0 when every input succeeded, 1 when any failed, 2 for a usage error.\n"
           "Help: man zlvconvert, and share/doc/zlvconvert/html/main.htm under the prefix\n"
           "zlvconvert is installed in (/usr for the Debian package); a program not\n"
           "installed has help/main.htm beside it, or Zelvane_Photo.chm on Windows.\n";
}

}  // namespace zelvane
