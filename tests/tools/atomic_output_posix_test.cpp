#include "atomic_output_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "conversion_error.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using Staging = PosixAtomicOutput::Staging;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes ContentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "atomic-output-XXXXXX").string();
        m_path = ::mkdtemp(&pattern[0]);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Both ways of staging an output: unnamed files, and the named temporary
// file a file system without them gets.
class StagingTest : public ::testing::TestWithParam<Staging> {};

TEST_P(StagingTest, WritesAndReplacesLeavingOnlyTheTarget) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    const mode_t mask = ::umask(027);
    files.Write(folder / "x.zlv", {1, 2, 3});
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "x.zlv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "an ordinary create's mode";

    files.Write(folder / "x.zlv", {4, 5});
    EXPECT_EQ(ContentOf(folder / "x.zlv"), (Bytes{4, 5}));
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"x.zlv"});
}

TEST_P(StagingTest, RefusedTargetsStayAndLeaveNothingBeside) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    ASSERT_EQ(::mkfifo((folder / "pipe.zlv").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((folder / "dir.zlv").c_str(), 0755), 0);
    EXPECT_THROW(files.Write(folder / "pipe.zlv", {1}), ConversionError);
    EXPECT_THROW(files.Write(folder / "dir.zlv", {1}), ConversionError);
    EXPECT_THROW(files.Write(folder / "missing/x.zlv", {1}), ConversionError);
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"dir.zlv", "pipe.zlv"}));
}

// A batch's outputs: staged (on worker threads), then committed as a group.
TEST_P(StagingTest, AStagedGroupShowsNothingUntilCommittedThenEveryFile) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    files.Write(folder / "old.zlv", {9});
    std::vector<std::unique_ptr<StagedFile>> group;
    std::thread worker([&] {
        group.push_back(files.Stage(folder / "new.zlv", {1, 2}));
        group.push_back(files.Stage(folder / "old.zlv", {3}));
    });
    worker.join();
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"old.zlv"});
    EXPECT_EQ(ContentOf(folder / "old.zlv"), Bytes{9});

    EXPECT_EQ(files.CommitGroup(group), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"new.zlv", "old.zlv"}));
    EXPECT_EQ(ContentOf(folder / "new.zlv"), (Bytes{1, 2}));
    EXPECT_EQ(ContentOf(folder / "old.zlv"), Bytes{3});
}

TEST_P(StagingTest, AGroupNamesTheFileThatCannotBePlacedAndPlacesTheRest) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    std::vector<std::unique_ptr<StagedFile>> group;
    group.push_back(files.Stage(folder / "a.zlv", {1}));
    group.push_back(files.Stage(folder / "b.zlv", {2}));
    group.push_back(files.Stage(folder / "c.zlv", {3}));
    ASSERT_EQ(::mkdir((folder / "b.zlv").c_str(), 0755), 0);  // made while the batch ran

    const std::vector<std::string> failures = files.CommitGroup(group);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], "");
    EXPECT_NE(failures[1].find("cannot write " + folder / "b.zlv"), std::string::npos) << failures[1];
    EXPECT_EQ(failures[2], "");
    EXPECT_EQ(ContentOf(folder / "c.zlv"), Bytes{3});
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"a.zlv", "b.zlv", "c.zlv"}));
    EXPECT_THROW(files.Stage(folder / "b.zlv", {2}), ConversionError) << "a folder is refused when staged";
}

INSTANTIATE_TEST_SUITE_P(BothStagings, StagingTest, ::testing::Values(Staging::UnnamedWherePossible, Staging::NamedOnly));

// SIGTERM while the named temporary file exists: the handler removes it and
// the process still dies of the signal.
TEST(PosixAtomicOutputDeathTest, TerminationRemovesTheNamedTemporaryFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScratchFolder folder;
    const std::string target = folder / "x.zlv";
    const auto writeAndGetKilled = [&] {
        PosixAtomicOutput files(Staging::NamedOnly);
        std::thread killer([&] {
            while (NamesIn(folder.Path()).empty())
                std::this_thread::yield();
            ::kill(::getpid(), SIGTERM);
        });
        killer.detach();
        // Large enough that the write is still going when the killer sees it.
        const Bytes big(256u << 20, 7);
        for (;;)
            files.Write(target, big);
    };
    EXPECT_EXIT(writeAndGetKilled(), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(NamesIn(folder.Path()).size(), fs::exists(target) ? 1u : 0u) << "only the target may be there";
}

}  // namespace
}  // namespace zelvane
