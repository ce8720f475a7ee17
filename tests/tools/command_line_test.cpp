/*
 * Pins down what ParseCommandLine accepts, what it fills in by default and what it refuses with
 * UsageError. Arguments go in as a list of paths without a program name, and the tests read the
 * fields of the CommandLine that comes back. Two tests go further and hold the help text to the
 * list of panel faults, and the option table to names that don't clash. Refusals are tested both
 * by type and, where the wording matters to the user, by the exact message.
 */
#include "command_line.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zelvane {
namespace {

using Args = std::vector<std::filesystem::path>;

TEST(CommandLineTest, ParsesOptionsInBothSpellings) {
    // Mixes "--name=value" with "--name value" on purpose, since both must reach the same fields.
    const CommandLine line = ParseCommandLine({"--stretch", "--two-bytes", "--format=c", "--dither", "ordered",
                                               "--max-pixels=1000", "-d", "out", "a.jpg", "--", "-b.png"});
    EXPECT_EQ(line.action, CommandLine::Action::Convert);
    EXPECT_EQ(line.convert.stretchToFit, 1);
    EXPECT_EQ(line.convert.twoBytesPerPixel, 1);
    EXPECT_EQ(line.format, OutputFormat::C);
    EXPECT_EQ(line.convert.dither, DitherMethod::Ordered);
    EXPECT_EQ(line.convert.maxPixels, 1000);
    EXPECT_EQ(line.outputFolder.u8string(), "out");
    // After "--" a leading dash no longer makes an option, so "-b.png" is an input. The inputs
    // keep the order they were given in.
    EXPECT_EQ(line.inputs, (Args{"a.jpg", "-b.png"}));
}

TEST(CommandLineTest, DefaultsAreTheDialogsCleared) {
    const CommandLine line = ParseCommandLine({"-o", "x.zlv", "a.png"});
    EXPECT_EQ(line.convert.stretchToFit, 0);
    EXPECT_EQ(line.convert.twoBytesPerPixel, 0);
    EXPECT_EQ(line.convert.dither, DitherMethod::None);
    EXPECT_EQ(line.convert.maxPixels, 178956970);
    EXPECT_EQ(line.format, OutputFormat::Zlv);
    EXPECT_EQ(line.outputFile.u8string(), "x.zlv");
}

TEST(CommandLineTest, JobsInEverySpellingAndOnePerProcessorByDefault) {
    // Zero stands for "no count asked for". It can't be confused with a request, because "-j 0" is
    // refused as a usage error.
    EXPECT_EQ(ParseCommandLine({"a.jpg"}).jobs, 0u);
    EXPECT_EQ(ParseCommandLine({"-j", "3", "a.jpg"}).jobs, 3u);
    EXPECT_EQ(ParseCommandLine({"-j7", "a.jpg"}).jobs, 7u);
    EXPECT_EQ(ParseCommandLine({"--jobs=1", "a.jpg"}).jobs, 1u);
    EXPECT_EQ(ParseCommandLine({"--jobs", "12", "a.jpg"}).jobs, 12u);
}

TEST(CommandLineTest, MemoryBudgetInMegabytesOneGigabyteByDefault) {
    // Megabytes here are 2^20 bytes, so the default is 1024 * 1048576 = 2^30 bytes.
    EXPECT_EQ(ParseCommandLine({"a.jpg"}).memoryBudgetBytes, 1024u << 20);
    EXPECT_EQ(ParseCommandLine({"--memory-budget", "300", "a.jpg"}).memoryBudgetBytes, 300u << 20);
    // The largest budget accepted: 2^20 megabytes are 2^40 bytes, which needs the 64-bit type on
    // the right. One megabyte more must throw.
    EXPECT_EQ(ParseCommandLine({"--memory-budget=1048576", "a.jpg"}).memoryBudgetBytes, std::uint64_t{1} << 40);
    EXPECT_THROW(ParseCommandLine({"--memory-budget=1048577", "a.jpg"}), UsageError);
}

TEST(CommandLineTest, TurnsAndPanelFaultsAddUp) {
    // The second --panel-fix adds to the first instead of replacing it. Fault names are taken in
    // any case ("Mirrored"), unlike the words of --dither and the other choosing options.
    const CommandLine line = ParseCommandLine({"--rotate", "270", "--flip=vertical", "--panel-fix", "Mirrored,bytes",
                                               "--panel-fix=red-blue", "a.jpg"});
    EXPECT_EQ(line.convert.turn.rotation, Rotation::Clockwise270);
    EXPECT_EQ(line.convert.turn.flip, Flip::Vertical);
    EXPECT_EQ(line.convert.panelFix, (PanelFaults{PanelFault::Bytes, PanelFault::RedBlue, PanelFault::Mirrored}));
    // A test card needs no input picture, and the panel fixes and turns are accepted with it.
    EXPECT_TRUE(ParseCommandLine({"--test-card", "--panel-fix", "pairs", "--rotate", "90", "-o", "c.zlv"}).testCard);
    try {
        // One good name doesn't save the list: the message quotes just the word that is wrong, not
        // the whole value.
        ParseCommandLine({"--panel-fix", "bytes,mode", "a.jpg"});
        // Reached only when nothing was thrown; without it an accepted mistake would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(),
                     "--panel-fix: unknown panel fault 'mode' (bytes, nibbles, pairs, red-blue, inverted, mirrored or upside-down)");
    }
}

// --panel-fix's lines of --help name every fault, one a line.
TEST(CommandLineTest, HelpNamesEveryPanelFault) {
    const std::string help = UsageText();
    const std::size_t start = help.find("--panel-fix FAULT");
    // The section ends where the next long option starts. If there is none, end is npos and substr
    // below simply runs to the end of the text.
    const std::size_t end = help.find("\n      --", start);
    // Has to come before substr, which throws when start is npos.
    ASSERT_NE(start, std::string::npos);
    const std::string lines = help.substr(start, end - start);
    for (PanelFault fault : AllPanelFaults()) {
        // The newline and indent demand that the name begins its own line, and the trailing space
        // that it is the whole word, so a longer name with the same beginning doesn't count.
        EXPECT_NE(lines.find(std::string("\n                          ") + PanelFaultName(fault) + " "), std::string::npos)
            << PanelFaultName(fault);
    }
}

TEST(CommandLineTest, HelpVersionAndInfo) {
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandLine::Action::Help);
    // Help wins even with an unknown option after it, although "--bogus" without -h is a usage
    // error.
    EXPECT_EQ(ParseCommandLine({"a.jpg", "-h", "--bogus"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandLine::Action::Version);
    const CommandLine info = ParseCommandLine({"--info", "a.zlv", "b.zlv"});
    EXPECT_EQ(info.action, CommandLine::Action::Info);
    EXPECT_EQ(info.inputs, (Args{"a.zlv", "b.zlv"}));
}

TEST(CommandLineTest, ADashIsAStandardStream) {
    const CommandLine line = ParseCommandLine({"-", "-o", "-"});
    ASSERT_EQ(line.inputs.size(), 1u);
    EXPECT_TRUE(IsStandardStream(line.inputs[0]));
    EXPECT_TRUE(IsStandardStream(line.outputFile));
    // "./-" is the way to name a real file called "-"; only the bare dash means a stream.
    EXPECT_FALSE(IsStandardStream("./-"));
    EXPECT_FALSE(IsStandardStream("--"));
    // Frames may go to standard output as C, while the same command without "--format c" is among
    // the mistakes below.
    EXPECT_TRUE(IsStandardStream(ParseCommandLine({"--frames", "--format", "c", "a.gif", "-o", "-"}).outputFile));
    EXPECT_EQ(ParseCommandLine({"--info", "-"}).inputs.size(), 1u);
}

TEST(CommandLineTest, MistakesAreUsageErrors) {
    // Each row must fail as a whole, so keep a single mistake in a row; otherwise one check can
    // hide the loss of another. The long row of nines is more than 64 bits hold and must be
    // refused, not wrapped to some smaller number.
    const Args cases[] = {
        {},
        {"--info"},
        {"--bogus", "a.jpg"},
        {"-o"},
        {"-o", "x.zlv", "a.jpg", "b.jpg"},
        {"-o", "x.zlv", "-d", "out", "a.jpg"},
        {"--format", "gif", "a.jpg"},
        {"--dither=random", "a.jpg"},
        {"--max-pixels", "0", "a.jpg"},
        {"--max-pixels", "-5", "a.jpg"},
        {"--max-pixels", "12k", "a.jpg"},
        {"--max-pixels", "99999999999999999999999", "a.jpg"},
        {"--stretch=1", "a.jpg"},
        {"-o", "", "a.jpg"},
        {"--output=", "a.jpg"},
        {"-d", "", "a.jpg"},
        {"--dir=", "a.jpg"},
        {"-j", "0", "a.jpg"},
        {"-jx", "a.jpg"},
        {"--jobs=-2", "a.jpg"},
        {"-j", "4k", "a.jpg"},
        {"-j"},
        {"-"},                       // standard input names no output
        {"-", "-", "-o", "-"},       // and is read once
        {"--frames", "a.gif", "-o", "-"},  // a file per frame
        {"--rotate", "45", "a.jpg"},
        {"--rotate=-90", "a.jpg"},
        {"--rotate"},
        {"--flip", "diagonal", "a.jpg"},
        {"--panel-fix", "sideways", "a.jpg"},
        {"--panel-fix=", "a.jpg"},
        {"--panel-fix", "bytes,,pairs", "a.jpg"},
    };
    for (const Args& args : cases) {
        std::string joined;
        for (const auto& a : args)
            joined += a.u8string() + " ";
        // Adds the arguments to a failure message, since every row fails at the same line.
        SCOPED_TRACE(joined);
        EXPECT_THROW(ParseCommandLine(args), UsageError);
    }
}

// The words of every option that chooses, and near misses: the words are
// exact, in lower case, and a wrong one is named with the words there are.
TEST(CommandLineTest, ChoosingOptionsTakeTheirWordsOnly) {
    // Supplies --format=c itself, so the accepted words of --format are parsed directly further
    // down instead of through this helper.
    auto with = [](const char* option, const char* word) {
        return ParseCommandLine({option, word, "--format=c", "a.png"});
    };
    EXPECT_EQ(with("--dither", "none").convert.dither, DitherMethod::None);
    EXPECT_EQ(with("--dither", "floyd-steinberg").convert.dither, DitherMethod::FloydSteinberg);
    EXPECT_EQ(with("--dither", "ordered").convert.dither, DitherMethod::Ordered);
    EXPECT_EQ(with("--round", "truncate").convert.rounding, LevelRounding::Truncate);
    EXPECT_EQ(with("--round", "nearest").convert.rounding, LevelRounding::Nearest);
    EXPECT_EQ(with("--c-type", "uint8_t").c.type, CElementType::Uint8);
    EXPECT_EQ(ParseCommandLine({"--format", "zlv", "a.png"}).format, OutputFormat::Zlv);
    EXPECT_EQ(ParseCommandLine({"--format", "png", "a.png"}).format, OutputFormat::Png);
    EXPECT_EQ(ParseCommandLine({"--format", "wiring", "a.png"}).format, OutputFormat::Wiring);
    // The whole message is compared, so adding a word to an option means changing its row here
    // too. An empty word is refused like any other and quoted as ''.
    const struct {
        const char* option;
        const char* word;
        const char* message;
    } refused[] = {
        {"--dither", "Ordered", "unknown --dither 'Ordered' (none, floyd-steinberg or ordered)"},
        {"--dither", "", "unknown --dither '' (none, floyd-steinberg or ordered)"},
        {"--round", "up", "unknown --round 'up' (truncate or nearest)"},
        {"--c-type", "unsigned char", "unknown --c-type 'unsigned char' (uint8_t or uint16_t)"},
        {"--format", "gif", "unknown --format 'gif' (zlv, c, png or wiring)"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.word);
        try {
            with(r.option, r.word);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

// --help and the parser both come from CommandLineOptions(): a name given
// twice would leave one of its options unreachable.
TEST(CommandLineTest, EveryOptionNameIsOnce) {
    // Holds strings, not pointers, so equal names are found wherever their text is stored. Long
    // and short names share the one set, so a clash between the two kinds shows as well.
    std::set<std::string> names;
    for (const CommandLineOption& option : CommandLineOptions()) {
        for (const char* name : {option.spelling->longName, option.spelling->shortName}) {
            // An option may lack one of its spellings, which is then null.
            if (name) {
                EXPECT_TRUE(names.insert(name).second) << name;
            }
        }
        // Comparing the two null tests for inequality is an exclusive or: an option must have
        // exactly one of job and own, never both or neither.
        EXPECT_NE(option.job == nullptr, option.own == nullptr) << option.spelling->longName;
    }
}

}  // namespace
}  // namespace zelvane
