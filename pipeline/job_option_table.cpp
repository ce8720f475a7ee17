/*
 * Holds the job's options as one table and finds rows in it by name. Each row joins a spelling and
 * its help text to a small function that reads a value's text into a field of JobOptions, followed
 * by the names other front ends use or the reason they go without. JobOptionTable builds the table
 * on first use and then hands out the same one. The two lookups search it from the top and return
 * a pointer to the row, whose apply the caller can run on the value.
 */
#include "job_option_table.h"

#include "option_values.h"

namespace zelvane {

namespace {

using Kind = OptionValueKind;

// The rows are filled by position: long name, short name, value name, kind, words and help inside
// the inner braces, then apply, the module's name, the CMake use and the page use. A member added
// in the middle of OptionSpelling or JobOption therefore shifts the values after it in every row.
// The lambdas must capture nothing, because only then do they convert to the plain function
// pointer that apply is. A switch's lambda ignores its value and can only turn the option on, so a
// front end holding a false must not call it.
std::vector<JobOption> MakeTable() {
    // Apart from --panel-fix, a row applied again replaces the earlier value: --round nearest and
    // then --round truncate ends as truncate. A reader that throws does so before the assignment,
    // so the field keeps what it had. --rotate and --flip write separate members of the same turn,
    // so giving them in either order sets the same options. The words listed in a row and the
    // reader in its lambda come from separate functions, so a new word has to be known to both.
    return {
        {{"--stretch", nullptr, nullptr, Kind::None, {}, "\"Stretch to fit\": exactly 130 x 130"},
         [](JobOptions& o, const std::string&) { o.convert.stretchToFit = true; },
         "stretch", As("STRETCH"), As("stretch")},
        {{"--two-bytes", nullptr, nullptr, Kind::None, {}, "\"2 bytes/pixel\": even width, mode 4 (else mode 2)"},
         [](JobOptions& o, const std::string&) { o.convert.twoBytesPerPixel = true; },
         "twoBytes", As("TWO_BYTES"), As("twoBytes")},
        {{"--format", nullptr, "FORMAT", Kind::Word, OutputFormatWords(),
          "zlv (default), c (a C header with the .zlv bytes),\n"
          "png (what the panel shows) or wiring (a PNG of what\n"
          "it shows under each common wiring fault; takes .zlv\n"
          "files as they are)"},
         [](JobOptions& o, const std::string& v) { o.format = OutputFormatNamed(v); },
         "format", LeftOut("the function makes C headers: --format c, always"),
         LeftOut("each picture gets every output at once: its .zlv, its C header and the panel's PNG")},
        {{"--c-name", nullptr, "NAME", Kind::Text, {}, "the C array's name (default: from the output's name)"},
         [](JobOptions& o, const std::string& v) { o.c.name = CNameFrom(v); },
         "cName", LeftOut("each array is named from its picture's stem"), As("cName")},
        {{"--c-type", nullptr, "TYPE", Kind::Word, CElementTypeWords(),
          "uint8_t, or uint16_t: one 0x0RGB word a pixel (mode 4);\n"
          "default unsigned char"},
         [](JobOptions& o, const std::string& v) { o.c.type = CElementTypeNamed(v); },
         "cType", As("C_TYPE"), As("cType")},
        {{"--c-attribute", nullptr, "TEXT", Kind::Text, {}, "put after the array's name, e.g. a section attribute"},
         [](JobOptions& o, const std::string& v) { o.c.attribute = CAttributeFrom(v); },
         "cAttribute", As("C_ATTRIBUTE"), As("cAttribute")},
        {{"--dither", nullptr, "METHOD", Kind::Word, DitherMethodWords(), "none (default), floyd-steinberg or ordered"},
         [](JobOptions& o, const std::string& v) { o.convert.dither = DitherMethodNamed(v); },
         "dither", As("DITHER"), As("dither")},
        {{"--round", nullptr, "MODE", Kind::Word, LevelRoundingWords(),
          "truncate (default) or nearest: each channel to its\n"
          "nearest of the 16 levels (the dithers always do)"},
         [](JobOptions& o, const std::string& v) { o.convert.rounding = LevelRoundingNamed(v); },
         "round", As("ROUND"), As("round")},
        {{"--rotate", nullptr, "DEGREES", Kind::Word, RotationWords(),
          "90, 180 or 270: turn the picture clockwise once it\n"
          "stands upright, before it is fitted (a 640 x 480\n"
          "photo turned 90 fits as 97 x 130)"},
         [](JobOptions& o, const std::string& v) { o.convert.turn.rotation = RotationNamed(v); },
         "rotate", As("ROTATE"), As("rotate")},
        {{"--flip", nullptr, "SIDE", Kind::Word, FlipWords(),
          "horizontal (left and right) or vertical (top and\n"
          "bottom): mirror the picture, after --rotate"},
         [](JobOptions& o, const std::string& v) { o.convert.turn.flip = FlipNamed(v); },
         "flip", As("FLIP"), As("flip")},
        // Given again, its faults add up.
        {{"--panel-fix", nullptr, "FAULT[,FAULT...]", Kind::WordList, PanelFaultWords(),
          "\nmake the data for a panel with these faults, so that\n"
          "it shows the picture right; the wiring sheet names\n"
          "each under its tile:\n"
          "  bytes        the two bytes of a pixel (mode 4) or\n"
          "               of each byte pair (mode 2) swapped\n"
          "  nibbles      the two nibbles of every byte swapped\n"
          "  pairs        the two pixels of each pair swapped\n"
          "  red-blue     red and blue swapped\n"
          "  inverted     every colour bit inverted (the panel's\n"
          "               inversion switched the wrong way)\n"
          "  mirrored     mirrored scan (right to left)\n"
          "  upside-down  upside-down scan (bottom to top)\n"
          "A panel applies them in this order; the data makes up\n"
          "for them in reverse. The header and mode stay; with\n"
          "--format png you see what that panel will show, with\n"
          "--format wiring its tile is added last"},
         [](JobOptions& o, const std::string& v) { o.convert.panelFix.Add(PanelFaultsFrom(v)); },
         "panelFix", As("PANEL_FIX"), As("panelFix")},
        {{"--test-card", nullptr, nullptr, Kind::None, {}, "write the panel test card to -o FILE (no input)"},
         [](JobOptions& o, const std::string&) { o.testCard = true; },
         "testCard", LeftOut("its own keyword TEST_CARD adds test_card.h beside the pictures' headers"),
         As("test-card")},
        {{"--frames", nullptr, nullptr, Kind::None, {},
          "every frame of an animated GIF, each fitted as a still:\n"
          "NAME-000.zlv, NAME-001.zlv, ... (NAME from -o, else\n"
          "the input's); with --format c one file of all frames\n"
          "and their delays. Other pictures give NAME-000 alone\n"
          "(APNG is not read as an animation: its first frame)"},
         [](JobOptions& o, const std::string&) { o.frames = true; },
         "frames", As("FRAMES"), LeftOut("an animated GIF's frames are always made, and play on the panel's view")},
        {{"--keep-orientation", nullptr, nullptr, Kind::None, {},
          "\nthe pixels as stored: a photo is not turned upright\n"
          "by its Exif or TIFF orientation"},
         [](JobOptions& o, const std::string&) { o.convert.orientation = OrientationUse::KeepStored; },
         "keepOrientation", As("KEEP_ORIENTATION"), As("keepOrientation")},
        {{"--keep-colours", nullptr, nullptr, Kind::None, {},
          "the colours as stored: an embedded colour profile\n"
          "(Adobe RGB, a camera's) is not converted to sRGB"},
         [](JobOptions& o, const std::string&) { o.convert.keepColours = true; },
         "keepColours", As("KEEP_COLOURS"),
         LeftOut("the page converts as a browser shows pictures: in sRGB, by their profiles")},
        {{"--max-pixels", nullptr, "N", Kind::Number, {}, "refuse pictures of more than N pixels (default 178956970)"},
         [](JobOptions& o, const std::string& v) { o.convert.maxPixels = MaxPixelsFrom(v); },
         "maxPixels", LeftOut("a project's own pictures: the default limit serves"),
         LeftOut("the default limit: a larger picture is refused with zlvconvert's message")},
    };
}

}  // namespace

// The reference, and the row pointers the lookups return, stay valid until the program's statics
// are destroyed, because the one table is const and never grows or moves.
const std::vector<JobOption>& JobOptionTable() {
    // A local static is initialised on the first call, once even when several threads arrive
    // together. That also lets another file's static initialiser use the table without depending
    // on the order in which files are initialised.
    static const std::vector<JobOption> table = MakeTable();
    return table;
}

// Compares the whole text, dashes included: "--format" finds its row, while "format", "--form" and
// "--format=c" find none. A front end that accepts a joined value has to split it off first. The
// first match wins, so no two rows may share a name.
const JobOption* JobOptionNamed(const std::string& commandLineName) {
    for (const JobOption& option : JobOptionTable()) {
        const OptionSpelling& spelling = option.spelling;
        // A missing short name is a null pointer, and comparing a std::string with null is
        // undefined, hence the test before the second comparison. The long name is compared
        // without one, so every row must have it.
        if (commandLineName == spelling.longName || (spelling.shortName && commandLineName == spelling.shortName))
            return &option;
    }
    // Reached also by options that have no row here, such as the command line's own -o, so null
    // does not by itself mean a mistyped name.
    return nullptr;
}

// Takes the module's spelling only: "twoBytes" finds the --two-bytes row, but "--two-bytes" does
// not. The page's names are separate again, so "testCard" is found here and the page's "test-card"
// is not. Every row needs a module name, as it is compared without a test for null.
const JobOption* JobOptionOfModule(const std::string& moduleName) {
    for (const JobOption& option : JobOptionTable())
        if (moduleName == option.moduleName)
            return &option;
    return nullptr;
}

}  // namespace zelvane
