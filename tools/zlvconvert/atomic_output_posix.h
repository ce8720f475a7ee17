#pragma once
// AtomicOutput on POSIX calls. An output is written to an unnamed file
// (O_TMPFILE) in the target's folder, fsynced and linked into place, so a
// kill leaves no temporary file behind; where the file system has no
// unnamed files, to a short hidden name, removed on every failure and on
// SIGINT, SIGTERM and SIGHUP. Each worker of a batch writes and syncs its
// own outputs: the journal commits concurrent syncs together.
// Replacing an existing output links the unnamed file under a hidden name
// just before renaming it over the target; a SIGKILL between the two leaves
// that name, which the next run writing into the folder removes.

#include <cstdint>
#include <mutex>

#include "atomic_output.h"

namespace zelvane {

class PosixAtomicOutput final : public AtomicOutput {
public:
    // NamedOnly: always a named temporary file, as a file system without
    // O_TMPFILE gets (a choice, so that this can be tested anywhere).
    enum class Staging { UnnamedWherePossible, NamedOnly };

    // Installs the signal handlers that remove a named temporary file in
    // progress (once per process; signals ignored at start stay ignored).
    explicit PosixAtomicOutput(Staging staging = Staging::UnnamedWherePossible);

    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) override;
    std::vector<std::string> SyncFolders() override;

private:
    // Once per folder and run, before the first output goes there.
    void ClearLeftoversOnce(const std::filesystem::path& folder);

    Staging m_staging;
    std::mutex m_foldersLock;
    std::vector<std::filesystem::path> m_folders;  // written into, not yet synced
    std::vector<std::filesystem::path> m_cleared;  // leftovers removed (under m_foldersLock)
};

// The hidden name a replacement is linked under before its rename: ".zlv"
// and six letters or digits drawn from the file's inode number and size
// (attempt counts the tries when a name is taken), so that a later run can
// tell a name this program left from anyone else's file.
std::string ReplacementName(std::uint64_t inode, std::uint64_t sizeBytes, int attempt);

// Removes from folder the replacements an earlier run left, killed between
// linking and renaming one: files whose name is their own ReplacementName,
// with no other link, and not locked by a run still writing them (a
// replacement is locked, flock, from its creation). Anything else, and
// anything it cannot check, stays. Returns how many it removed.
int RemoveLeftoverReplacements(const std::filesystem::path& folder);

}  // namespace zelvane
