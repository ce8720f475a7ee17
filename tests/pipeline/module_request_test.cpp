// The browser module's option pairs read into the job's request, as the
// browser's entry point reads them.
#include <gtest/gtest.h>

#include <string>

#include "module_request.h"
#include "option_values.h"

namespace zelvane {
namespace {

// Packs NUL-ended option names and values into one buffer, passes it to ModuleRequest with a fixed
// input path, and checks the request that comes back. The length goes along with the pointer
// because the buffer holds NULs. The tests cover a full set of options, the defaults, and pairs
// that must throw.
ConversionRequest Read(const std::string& pairs) { return ModuleRequest(pairs.data(), pairs.size(), "/input"); }

TEST(ModuleRequest, ReadsTheJobsOptionsByTheirModuleNamesAndTheModulesOwn) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs. An octal escape takes at most three digits, so \0001
    // is a NUL and then the character 1, where \01 would be one byte.
    const ConversionRequest request =
        Read("stretch\0001\0twoBytes\0000\0format\0c\0cName\0logo\0panelFix\0bytes,red-blue\0name\0a b.png\0"
             "output\0x.h\0fitted\0001\0alsoFormats\0png\0"s);
    EXPECT_TRUE(request.options.convert.stretchToFit);
    EXPECT_FALSE(request.options.convert.twoBytesPerPixel);  // a switch is on only as "1"
    EXPECT_EQ(request.options.format, OutputFormat::C);
    EXPECT_EQ(request.options.c.name, "logo");
    // The list is written in the opposite order here, so its order must not matter.
    EXPECT_EQ(request.options.convert.panelFix, PanelFaultsFrom("red-blue,bytes"));
    EXPECT_NE(request.options.c.madeWith.find("--stretch"), std::string::npos);
    EXPECT_EQ(request.inputName, "a b.png");
    EXPECT_EQ(request.outputName, "x.h");
    EXPECT_EQ(request.file, "/input");
    EXPECT_TRUE(request.fitted);
    EXPECT_FALSE(request.zlvAsItIs);
    EXPECT_EQ(request.alsoFormats, std::vector<OutputFormat>{OutputFormat::Png});
}

TEST(ModuleRequest, NamesStandardInputFramesToCAndTheTestCard) {
    using namespace std::string_literals;
    const ConversionRequest plain = Read("");
    EXPECT_EQ(plain.inputName, "-");
    EXPECT_EQ(plain.options.format, OutputFormat::Zlv);
    // Each frame follows the C file as its .zlv bytes, before the further formats.
    EXPECT_EQ(Read("frames\0001\0format\0c\0alsoFormats\0png\0"s).alsoFormats,
              (std::vector<OutputFormat>{OutputFormat::Zlv, OutputFormat::Png}));
    EXPECT_TRUE(Read("testCard\0001\0"s).file.empty());
}

TEST(ModuleRequest, RefusesWhatZlvconvertRefuses) {
    using namespace std::string_literals;
    // An unknown name, gif as a format, a C name while the format stays Zlv, frames of a test
    // card, and an angle of 45.
    for (const std::string& pairs : {"stretchy\0001\0"s, "format\0gif\0"s, "cName\0x\0"s,
                                     "testCard\0001\0frames\0001\0"s, "rotate\00045\0"s}) {
        SCOPED_TRACE(pairs);
        EXPECT_THROW(Read(pairs), OptionValueError);
    }
}

}  // namespace
}  // namespace zelvane
