#include "atomic_output_posix.h"

#include <fcntl.h>
#include <sys/file.h>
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
    ASSERT_EQ(::mkdir((folder / "dir.zlv").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("dir.zlv", (folder / "dir-link.zlv").c_str()), 0);
    for (const char* refused : {"dir.zlv", "dir-link.zlv", "missing/x.zlv"}) {
        try {
            files.Write(folder / refused, {1});
            ADD_FAILURE() << refused << " was written";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("cannot write " + folder / refused + " (", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"dir-link.zlv", "dir.zlv"}));
    EXPECT_TRUE(files.SyncFolders().empty()) << "no folder was written into";
}

// A batch's workers each write their own outputs, new ones and
// replacements (which pass through the one named temporary file at a time).
TEST_P(StagingTest, WorkersWriteAtOnceAndEachFolderIsSyncedOnce) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    for (int i = 0; i < 40; i += 2)
        files.Write(folder / ("p" + std::to_string(i) + ".zlv"), {9});
    EXPECT_TRUE(files.SyncFolders().empty());
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = w; i < 40; i += 4)
                files.Write(folder / ("p" + std::to_string(i) + ".zlv"), Bytes(1000 + i, static_cast<std::uint8_t>(i)));
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(NamesIn(folder.Path()).size(), 40u) << "only the targets";
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(ContentOf(folder / ("p" + std::to_string(i) + ".zlv")), Bytes(1000 + i, static_cast<std::uint8_t>(i)));
    EXPECT_TRUE(files.SyncFolders().empty());
    EXPECT_TRUE(files.SyncFolders().empty()) << "nothing new to sync";
}

TEST_P(StagingTest, AFolderThatCannotBeSyncedIsNamed) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    ASSERT_EQ(::mkdir((folder / "gone").c_str(), 0755), 0);
    files.Write(folder / "gone/x.zlv", {1});
    files.Write(folder / "x.zlv", {1});
    fs::remove_all(folder / "gone");
    const std::vector<std::string> failures = files.SyncFolders();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("cannot sync the folder " + folder / "gone ("), std::string::npos) << failures[0];
}

// Devices, FIFOs and names for open files are written straight to, never
// replaced; any other symlink is replaced itself.
TEST_P(StagingTest, DevicesFifosAndOpenFilesAreWrittenStraight) {
    const ScratchFolder folder;
    PosixAtomicOutput files(GetParam());
    files.Write("/dev/null", {1, 2});

    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
    Bytes read;
    std::thread reader([&] { read = ContentOf(folder / "pipe"); });
    files.Write(folder / "pipe", {1, 2, 3});
    reader.join();
    EXPECT_EQ(read, (Bytes{1, 2, 3}));

    files.Write(folder / "open.zlv", {9, 9, 9, 9});
    const int open = ::open((folder / "open.zlv").c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    files.Write("/dev/fd/" + std::to_string(open), {5});
    EXPECT_EQ(ContentOf("/proc/self/fd/" + std::to_string(open)), Bytes{5}) << "the open file itself, truncated";
    ::close(open);

    ASSERT_EQ(::symlink("open.zlv", (folder / "link.zlv").c_str()), 0);
    files.Write(folder / "link.zlv", {7});
    EXPECT_FALSE(fs::is_symlink(folder / "link.zlv"));
    EXPECT_EQ(ContentOf(folder / "open.zlv"), Bytes{5}) << "the file a symlink points to is not written";
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{"link.zlv", "open.zlv", "pipe"}));
}

INSTANTIATE_TEST_SUITE_P(BothStagings, StagingTest, ::testing::Values(Staging::UnnamedWherePossible, Staging::NamedOnly));

// What a run killed between linking a replacement and renaming it leaves:
// the whole new file under its hidden name.
std::string LeaveReplacement(const ScratchFolder& folder, const Bytes& bytes, int attempt = 0) {
    const std::string made = folder / "made";
    std::ofstream(made, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    struct stat info {};
    EXPECT_EQ(::stat(made.c_str(), &info), 0);
    const std::string name = ReplacementName(info.st_ino, static_cast<std::uint64_t>(info.st_size), attempt);
    EXPECT_EQ(::rename(made.c_str(), (folder / name).c_str()), 0);
    return name;
}

TEST(LeftoverReplacements, AreRemovedOnlyWhenOursAndNoLongerWritten) {
    const ScratchFolder folder;
    const std::string leftover = LeaveReplacement(folder, Bytes(500, 3));
    const std::string later = LeaveReplacement(folder, Bytes(200, 4), 7);
    const std::string inUse = LeaveReplacement(folder, Bytes(300, 5));
    const int writer = ::open((folder / inUse).c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0) << "as a run putting it in place holds it";

    // Names like ours that this program did not give these files: another
    // file's name, a name of the pattern, a second link, a folder, a symlink.
    struct Kept {
        std::string name;
        const char* why;
    };
    std::vector<Kept> kept = {{".zlvconfig", "a name of the pattern, not drawn from the file"},
                              {".zlvabc", "shorter than ours"}};
    const std::string lookAlike = LeaveReplacement(folder, Bytes(500, 3));
    std::ofstream(folder / lookAlike, std::ios::app) << "grown";
    kept.push_back({lookAlike, "its name drawn from a size it no longer has"});
    std::ofstream(folder / ".zlvconfig") << "user settings";
    std::ofstream(folder / ".zlvabc") << "x";
    const std::string linked = LeaveReplacement(folder, Bytes(100, 6));
    ASSERT_EQ(::link((folder / linked).c_str(), (folder / "keep.zlv").c_str()), 0);
    kept.push_back({linked, "a second link: the file is someone's"});
    const std::string folderName = ReplacementName(12345, 4096, 0);
    ASSERT_EQ(::mkdir((folder / folderName).c_str(), 0755), 0);
    kept.push_back({folderName, "a folder"});
    ASSERT_EQ(::symlink(leftover.c_str(), (folder / ReplacementName(1, 2, 0)).c_str()), 0);
    kept.push_back({ReplacementName(1, 2, 0), "a symlink"});

    EXPECT_EQ(RemoveLeftoverReplacements(folder.Path()), 2);
    const std::vector<std::string> names = NamesIn(folder.Path());
    const auto present = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_FALSE(present(leftover));
    EXPECT_FALSE(present(later)) << "a name taken on a later attempt is ours too";
    EXPECT_TRUE(present(inUse)) << "locked by the run writing it";
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.why);
        EXPECT_TRUE(present(k.name)) << k.name;
    }
    ::close(writer);
    EXPECT_EQ(RemoveLeftoverReplacements(folder.Path()), 1) << "once its writer is gone";
}

// The next run writing into a folder clears what a killed one left there,
// also when its own outputs are new; a folder it does not write into stays.
TEST(LeftoverReplacements, TheNextRunClearsTheFoldersItWritesInto) {
    const ScratchFolder folder;
    const ScratchFolder other;
    const std::string leftover = LeaveReplacement(folder, Bytes(64, 1));
    const std::string elsewhere = LeaveReplacement(other, Bytes(64, 1));
    PosixAtomicOutput files;
    files.Write(folder / "new.zlv", {1});
    files.Write(folder / "new.zlv", {2});
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"new.zlv"});
    EXPECT_EQ(NamesIn(other.Path()), std::vector<std::string>{elsewhere});
}

// SIGTERM while the named temporary file exists, from one writing thread
// or several: the handler, on whichever thread takes it, removes the file,
// and the process still dies of the signal.
class TerminationTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationTest, RemovesTheNamedTemporaryFile) {
    // Forked as it is (no thread runs yet), so the child writes in this
    // test's folder, not in a fresh one of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    const ScratchFolder folder;
    const auto writeAndGetKilled = [&] {
        PosixAtomicOutput files(Staging::NamedOnly);
        std::thread killer([&] {
            while (NamesIn(folder.Path()).empty())
                std::this_thread::yield();
            ::kill(::getpid(), SIGTERM);
        });
        killer.detach();
        // The first name to appear is a temporary file's; large enough that
        // a write is still going when the killer sees it.
        const Bytes big(64u << 20, 7);
        std::vector<std::thread> writers;
        for (int w = 1; w < GetParam(); ++w)
            writers.emplace_back([&, w] {
                for (;;)
                    files.Write(folder / ("x" + std::to_string(w) + ".zlv"), big);
            });
        for (;;)
            files.Write(folder / "x0.zlv", big);
    };
    EXPECT_EXIT(writeAndGetKilled(), ::testing::KilledBySignal(SIGTERM), "");
    for (const std::string& name : NamesIn(folder.Path()))
        EXPECT_EQ(name.rfind("x", 0), 0u) << "only targets may be there: " << name;
}

INSTANTIATE_TEST_SUITE_P(Writers, TerminationTest, ::testing::Values(1, 4));

}  // namespace
}  // namespace zelvane
