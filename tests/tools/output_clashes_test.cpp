/*
 * Builds small folders on disk and asks OutputClashes which outputs would overwrite each other or
 * an input. Inputs and outputs are two lists matched by index, and each clash comes back as one
 * message, whose wording the tests search. Real files, hard links and symlinks are used because
 * the answer depends on what a path leads to, not on how it is spelt.
 */
#include "output_clashes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// Owns a temporary folder with a "sub" folder inside and deletes both when the test leaves scope,
// also after a failed ASSERT.
class ScratchFolder {
public:
    ScratchFolder() {
        // The clock reading goes into the name to keep runs apart.
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() / ("output-clashes-" + std::to_string(tick));
        fs::create_directories(m_path / "sub");
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    // Joins without tidying, so "./x.zlv" and "sub/../x.zlv" reach the code under test as they
    // were written.
    fs::path operator/(const char* name) const { return m_path / fs::u8path(name); }
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    void Write(const char* name, const char* text) const { std::ofstream(*this / name, std::ios::binary) << text; }

private:
    fs::path m_path;
};

// Each output paired with its own input, an input of other bytes.
std::vector<std::string> ClashesOf(const ScratchFolder& folder, const std::vector<const char*>& outputs) {
    std::vector<fs::path> inputs, outputPaths;
    for (const char* output : outputs) {
        // The same input is repeated once per output to keep the two lists equally long.
        inputs.push_back(folder / "input.png");
        outputPaths.push_back(folder / output);
    }
    return OutputClashes(inputs, outputPaths);
}

TEST(OutputClashes, OneOutputFolderSpeltManyWaysIsOneOutput) {
    const ScratchFolder folder;
    folder.Write("input.png", "picture");
    // The outputs are never created, so the match has to work for files that do not exist yet.
    const std::vector<std::vector<const char*>> sameOutput = {
        {"x.zlv", "./x.zlv"},
        {"x.zlv", "sub/../x.zlv"},
        {"sub/x.zlv", "sub/./x.zlv"},
#ifdef _WIN32
        {"x.zlv", "X.ZLV"},
        {"sub\\x.zlv", "SUB/x.zlv"},
#endif
    };
    for (const auto& outputs : sameOutput) {
        SCOPED_TRACE(std::string(outputs[0]) + " and " + outputs[1]);
        const auto clashes = ClashesOf(folder, outputs);
        ASSERT_EQ(clashes.size(), 1u);
        EXPECT_NE(clashes[0].find("would both write"), std::string::npos) << clashes[0];
    }
    EXPECT_TRUE(ClashesOf(folder, {"x.zlv", "sub/x.zlv", "y.zlv"}).empty());
#ifndef _WIN32
    EXPECT_TRUE(ClashesOf(folder, {"x.zlv", "X.zlv"}).empty()) << "names are bytes on POSIX";
#endif
}

TEST(OutputClashes, UnreachableOutputsClashWithNothing) {
    const ScratchFolder folder;
    EXPECT_FALSE(OutputSlotOf(folder / "missing/x.zlv"));
    // A path ending in a separator, or in "..", names a folder and leaves no file to write.
    EXPECT_FALSE(OutputSlotOf(folder / "sub/"));
    EXPECT_FALSE(OutputSlotOf(folder / "sub/.."));
    // Even two identical outputs are no clash when their folder is missing.
    EXPECT_TRUE(ClashesOf(folder, {"missing/x.zlv", "missing/x.zlv"}).empty());
    EXPECT_TRUE(OutputClashes({fs::path(), fs::path()}, {fs::path(), fs::path()}).empty()) << "standard streams";
}

TEST(OutputClashes, AnOutputThatIsAnInputThroughAnyNameIsFound) {
    const ScratchFolder folder;
    // Equal length and equal contents: only the identity of the files can tell a.png from b.png.
    folder.Write("a.png", "same size");
    folder.Write("b.png", "same size");  // the same length, another file
    std::error_code error;
    fs::create_hard_link(folder / "a.png", folder / "hard.png", error);
    // Some file systems refuse hard links, which says nothing about the code under test.
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();
    const std::vector<fs::path> inputs = {folder / "a.png", folder / "b.png"};
    const auto own = OutputClashes(inputs, {folder / "sub/../a.png", folder / "other.png"});
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0].find("would replace it"), std::string::npos) << own[0];
    // hard.png is the output for b.png but the same file as a.png, so the message has to name
    // a.png.
    const auto hard = OutputClashes(inputs, {folder / "x.png", folder / "hard.png"});
    ASSERT_EQ(hard.size(), 1u);
    EXPECT_NE(hard[0].find("would replace the input " + inputs[0].u8string()), std::string::npos) << hard[0];
    EXPECT_TRUE(OutputClashes(inputs, {folder / "b2.png", folder / "a2.png"}).empty());
}

#ifndef _WIN32
TEST(OutputClashes, SymlinksLeadWhereTheyPoint) {
    const ScratchFolder folder;
    folder.Write("input.png", "picture");
    // A relative target is resolved from the link's own folder, so this leads to the "sub" beside
    // it.
    fs::create_directory_symlink("sub", folder / "sub-link");
    fs::create_symlink("input.png", folder / "link.png");
    EXPECT_EQ(ClashesOf(folder, {"sub/x.zlv", "sub-link/x.zlv"}).size(), 1u);
    const auto clashes = ClashesOf(folder, {"link.png"});
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_NE(clashes[0].find("would replace it"), std::string::npos) << clashes[0];
}
#endif

}  // namespace
}  // namespace zelvane
