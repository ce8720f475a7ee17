/*
 * Checks that CReplacingFile collects a save in a temporary file and puts it in the target's place
 * only at Close, so that a save that fails, is abandoned or is killed leaves the old target as it
 * was. Most refusals run through ExpectRefused, which saves with SaveThrough and then checks the
 * exception and the folder's listing. Tests that need an immutable file or a full disk prepare it
 * with Unix commands under Wine and skip themselves where that is impossible. The killed save
 * needs two processes, so one test starts this program again to run another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReplacingFile.h"
#include "test_files.h"

namespace {

// Longer than the "short" that replaces it in one test, so writing over it in place without
// truncating would leave a visible tail.
const std::string kOldBytes = "the old file, which must survive every failed save";

// Writes `bytes` through a CReplacingFile at target and returns the error, if any.
bool SaveThrough(const std::wstring& target, const std::string& bytes, CFileException* error) {
    // Construction, writing and closing all sit inside the try, so a refusal at any of these
    // stages is reported the same way. `error` is touched only on failure, and exceptions of other
    // types pass through to the test.
    try {
        CReplacingFile file(target);
        // As the writer does: a few one-byte writes, then larger rows.
        std::size_t at = 0;
        for (; at < bytes.size() && at < 3; ++at)
            file.Write(&bytes[at], 1);
        // Continues at byte 3 in pieces of up to 260: "short" ends with one write of 2 bytes, and
        // the 64 KiB save makes 252 full writes and a last one of 13.
        for (; at < bytes.size(); at += 260)
            file.Write(&bytes[at], static_cast<UINT>(std::min<std::size_t>(260, bytes.size() - at)));
        // The target is replaced here, so Close must run before success is returned. Leaving it to
        // the destructor would abandon the save.
        file.Close();
        return true;
    } catch (const CFileException& caught) {
        *error = caught;
        return false;
    }
}

// A failed save: the cause and text name the target, the old bytes are all
// there, and the folder holds nothing new.
void ExpectRefused(const TempFolder& folder, const std::wstring& target, int cause, const std::wstring& text,
                   const std::vector<std::wstring>& namesBefore) {
    // Starts out with no cause and no name, so the values checked below can only come from the
    // caught exception.
    CFileException error(CFileException::none, 0, L"");
    // Fatal, because after a save that went through there is no error to look at.
    ASSERT_FALSE(SaveThrough(target, "new bytes", &error)) << "the save went through";
    EXPECT_EQ(error.m_cause, cause) << "os error " << error.m_lOsError;
    EXPECT_EQ(error.m_strFileName, target);
    EXPECT_EQ(error.GetErrorMessage(), text);
    // Names are compared in the order the system lists them. The callers expect at most one name,
    // so that order does not matter.
    EXPECT_EQ(FileNamesIn(folder.Path()), namesBefore);
}

TEST(ReplacingFile, NewFileAppearsOnlyAtClose) {
    TempFolder folder;
    const std::wstring target = folder.File(L"new.zlv");
    {
        CReplacingFile file(target);
        EXPECT_EQ(file.GetFilePath(), target);
        file.Write("\x02\x06\x05", 3);
        // Until Close the bytes are only in the temporary file, and the target's name must not
        // exist yet.
        EXPECT_FALSE(FileExists(target));
        EXPECT_TRUE(FileExists(file.GetTemporaryPath()));
        file.Close();
        EXPECT_TRUE(file.GetTemporaryPath().empty());
        file.Close();  // nothing more to do
    }
    EXPECT_EQ(ReadFileBytes(target), std::string("\x02\x06\x05", 3));
    EXPECT_EQ(FileNamesIn(folder.Path()), std::vector<std::wstring>{L"new.zlv"});
}

TEST(ReplacingFile, ReplacesAnExistingFileWhole) {
    TempFolder folder;
    const std::wstring target = folder.File(L"old.zlv");
    WriteFileBytes(target, kOldBytes);
    CFileException error(CFileException::none, 0, L"");
    ASSERT_TRUE(SaveThrough(target, "short", &error)) << error.what();
    EXPECT_EQ(ReadFileBytes(target), "short");  // replaced, not overwritten in place
    EXPECT_EQ(FileNamesIn(folder.Path()), std::vector<std::wstring>{L"old.zlv"});
}

TEST(ReplacingFile, AbandonedSaveLeavesTheTargetAndNoTemporaryFile) {
    TempFolder folder;
    const std::wstring target = folder.File(L"old.zlv");
    WriteFileBytes(target, kOldBytes);
    {
        // The inner block makes the destructor run before the checks that follow it.
        CReplacingFile file(target);
        file.Write("partial", 7);
    }  // destroyed without Close, as when a later write throws
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
    EXPECT_EQ(FileNamesIn(folder.Path()), std::vector<std::wstring>{L"old.zlv"});
}

TEST(ReplacingFile, RelativeTargetGoesToTheCurrentFolder) {
    TempFolder folder;
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.Path().c_str()));
    CFileException error(CFileException::none, 0, L"");
    // The result is kept and checked only after the current folder is restored. That folder
    // belongs to the whole process, so an ASSERT returning early would leave later tests in it,
    // and Windows does not remove a folder that is some process's current one.
    const bool saved = SaveThrough(L"relative.zlv", "abc", &error);
    ::SetCurrentDirectoryW(previous);
    ASSERT_TRUE(saved) << error.what();
    EXPECT_EQ(ReadFileBytes(folder.File(L"relative.zlv")), "abc");
}

TEST(ReplacingFile, BadPathsAreRefusedBeforeAnythingIsMade) {
    TempFolder folder;
    const std::wstring missingFolder = folder.File(L"no-such-folder\\a.zlv");
    // The empty list says that not even a temporary file or the missing folder was created.
    ExpectRefused(folder, missingFolder, CFileException::badPath, missingFolder + L" contains an invalid path.", {});
    // A question mark is a wildcard and cannot be part of a Windows file name.
    const std::wstring wildcard = folder.File(L"a?b.zlv");
    ExpectRefused(folder, wildcard, CFileException::badPath, wildcard + L" contains an invalid path.", {});
    CFileException error(CFileException::none, 0, L"");
    EXPECT_FALSE(SaveThrough(L"", "x", &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);
}

TEST(ReplacingFile, FolderInTheTargetsPlaceIsAccessDenied) {
    TempFolder folder;
    const std::wstring target = folder.File(L"taken.zlv");
    // FileNamesIn lists folders as well, which is why the expected listing below holds this one.
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    ExpectRefused(folder, target, CFileException::accessDenied, L"Access to " + target + L" was denied.",
                  {L"taken.zlv"});
}

TEST(ReplacingFile, TargetHeldOpenByAnotherIsASharingViolation) {
    TempFolder folder;
    const std::wstring target = folder.File(L"held.zlv");
    WriteFileBytes(target, kOldBytes);
    // As another program would hold it: open, sharing nothing.
    OwnedFileHandle holder(::CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    ExpectRefused(folder, target, CFileException::sharingViolation,
                  L"A sharing violation occurred while accessing " + target + L".", {L"held.zlv"});
    // The holder shares nothing, so ReadFileBytes could not open the file and would return an
    // empty string while it is held.
    holder.Reset();
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
}

TEST(ReplacingFile, TargetOpenedDuringTheSaveIsLeftAlone) {
    TempFolder folder;
    const std::wstring target = folder.File(L"viewed.zlv");
    WriteFileBytes(target, kOldBytes);
    // Nobody holds the target at this point, so construction succeeds and the conflict arises only
    // at Close.
    CReplacingFile file(target);
    file.Write("new", 3);
    // Another program opens the file between the check and the replacement.
    OwnedFileHandle viewer(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    // The viewer shares reading and writing but not deletion, which is what keeps the file from
    // being replaced. The cause expected here is accessDenied, unlike the sharingViolation for a
    // target that was held from the start.
    ASSERT_TRUE(viewer);
    try {
        file.Close();
        ADD_FAILURE() << "replaced a file another program holds open";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::accessDenied) << "os error " << error.m_lOsError;
        EXPECT_EQ(error.m_strFileName, target);
    }
    viewer.Reset();
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
}

TEST(ReplacingFile, ReadOnlyTargetIsAccessDenied) {
    // Refused even where the system would let this user write it (root under
    // Wine ignores the attribute): replacing it would lose a file the user
    // protected.
    TempFolder folder;
    const std::wstring target = folder.File(L"locked.zlv");
    WriteFileBytes(target, kOldBytes);
    // Set only after the old bytes are written, because a read-only file cannot be opened for
    // writing.
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectRefused(folder, target, CFileException::accessDenied, L"Access to " + target + L" was denied.",
                  {L"locked.zlv"});
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
}

// Undoes a Unix-side step when the test ends, however it ends.
struct UnixUndo {
    std::string script;
    ~UnixUndo() {
        if (!script.empty())
            RunUnixShell(script);
    }
};

TEST(ReplacingFile, ImmutableTargetIsAccessDenied) {
    TempFolder folder;
    const std::wstring target = folder.File(L"immutable.zlv");
    WriteFileBytes(target, kOldBytes);
    // UnixPathOf gives an empty string outside Wine, so the test is skipped there.
    const std::string unixTarget = UnixPathOf(target);
    if (unixTarget.empty())
        GTEST_SKIP() << "needs Wine to reach chattr";
    if (!RunUnixShell("chattr +i " + ShellQuote(unixTarget)))
        GTEST_SKIP() << "chattr +i is not possible here (needs root on ext2/3/4)";
    // Created only once chattr has succeeded, so a skipped test has nothing to undo.
    UnixUndo undo{"chattr -i " + ShellQuote(unixTarget)};
    ExpectRefused(folder, target, CFileException::accessDenied, L"Access to " + target + L" was denied.",
                  {L"immutable.zlv"});
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
}

TEST(ReplacingFile, FullDiskIsReportedAndLeavesTheTarget) {
    TempFolder folder;
    const std::wstring mountPoint = folder.File(L"small");
    ASSERT_TRUE(::CreateDirectoryW(mountPoint.c_str(), nullptr));
    const std::string unixMount = UnixPathOf(mountPoint);
    if (unixMount.empty())
        GTEST_SKIP() << "needs Wine to mount a small file system";
    if (!RunUnixShell("mount -t tmpfs -o size=16k tmpfs " + ShellQuote(unixMount)))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    UnixUndo undo{"umount " + ShellQuote(unixMount)};

    // The target lies on the small file system, so the temporary file has to fit there too if it
    // is made beside the target.
    const std::wstring target = mountPoint + L"\\full.zlv";
    WriteFileBytes(target, kOldBytes);
    // WriteFileBytes returns no result, so this confirms that the old file fitted before the real
    // check starts.
    ASSERT_EQ(ReadFileBytes(target), kOldBytes);
    CFileException error(CFileException::none, 0, L"");
    // 64 KiB cannot fit in the 16 KiB file system, whatever the old file takes of it.
    ASSERT_FALSE(SaveThrough(target, std::string(64 * 1024, 'x'), &error));
    EXPECT_EQ(error.m_cause, CFileException::diskFull) << "os error " << error.m_lOsError;
    EXPECT_EQ(error.GetErrorMessage(), L"Disk full while accessing " + target + L".");
    EXPECT_EQ(ReadFileBytes(target), kOldBytes);
    // FileNamesIn only appends an asterisk, so the folder needs its trailing backslash here.
    EXPECT_EQ(FileNamesIn(mountPoint + L"\\"), std::vector<std::wstring>{L"full.zlv"});
}

// The save a killed process was making: the child half of the test below,
// which runs this test program again with ZELVANE_SAVE_UNTIL_KILLED naming
// a folder. Elsewhere it has nothing to do.
TEST(ReplacingFile, ChildSavingUntilKilled) {
    wchar_t folder[MAX_PATH];
    // The call returns 0 when the variable is not set, which is the case in an ordinary run.
    if (::GetEnvironmentVariableW(L"ZELVANE_SAVE_UNTIL_KILLED", folder, MAX_PATH) == 0)
        GTEST_SKIP() << "only run as the child of TemporaryFileGoesWithAKilledProcess";
    // The parent passes TempFolder's path, which ends with a backslash, so the name can be
    // appended directly.
    CReplacingFile file(std::wstring(folder) + L"saved.zlv");
    file.Write("partial", 7);
    // Keeps the file object alive without reaching Close or the destructor, so only the kill ends
    // this save.
    for (;;)
        ::Sleep(1000);
}

// A process killed mid-save (TerminateProcess: no code of ours runs) leaves
// neither the temporary file nor a target.
TEST(ReplacingFile, TemporaryFileGoesWithAKilledProcess) {
    TempFolder folder;
    wchar_t program[MAX_PATH];
    ASSERT_NE(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    // The program path is quoted because it may hold spaces, and the filter limits the child to
    // the one test.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=ReplacingFile.ChildSavingUntilKilled";
    // The child inherits this process's environment, so the variable is set before the start. It
    // is cleared right after, so that the child test still skips itself if it runs in this
    // process.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZELVANE_SAVE_UNTIL_KILLED", folder.Path().c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    const BOOL started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"ZELVANE_SAVE_UNTIL_KILLED", nullptr);
    ASSERT_TRUE(started);
    const OwnedFileHandle process(child.hProcess), thread(child.hThread);
    // Waits up to 200 * 50 ms, or 10 seconds, for the first name to appear in the folder.
    for (int waited = 0; waited < 200 && FileNamesIn(folder.Path()).empty(); ++waited)
        ::Sleep(50);
    ASSERT_EQ(FileNamesIn(folder.Path()).size(), 1u) << "the child made its temporary file";
    ::Sleep(200);  // well past the mark, made straight after the file
    ASSERT_TRUE(::TerminateProcess(process.Get(), 9));
    // TerminateProcess only starts the ending, so the folder is checked after the process has
    // really gone.
    ASSERT_EQ(::WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0);
    // Wine's server closes a dead process's files a moment after it has gone.
    for (int waited = 0; waited < 40 && !FileNamesIn(folder.Path()).empty(); ++waited)
        ::Sleep(50);
    EXPECT_EQ(FileNamesIn(folder.Path()), std::vector<std::wstring>{});
}

}  // namespace
