#pragma once
// FileSystem on POSIX calls. An output is written to an unnamed file
// (O_TMPFILE) in the target's folder, fsynced, and linked into place, so a
// kill at any moment leaves no temporary file behind; where the file system
// has no unnamed files, to a short hidden name that is removed on every
// failure and on SIGINT, SIGTERM and SIGHUP.
//
// A batch stages its outputs as unnamed files, written but not synced, and
// commits them in groups: one syncfs for each file system the group
// writes to, then each file linked (or renamed) into place, then one fsync
// of each folder. After a power cut each output is whole, old or new, as
// with a sync a file, for a fraction of the waits. ZELVANE_SYNC_EACH_FILE=1
// makes a group commit each file as WriteFileAtomically does (the
// durability benchmark compares the two); so does a file system without
// unnamed files.

#include "file_system.h"

namespace zelvane {

class PosixFileSystem final : public FileSystem {
public:
    // How outputs are staged: Unnamed where the file system allows it, or
    // always through a named temporary file (what a file system without
    // O_TMPFILE gets; a choice so that path can be tested anywhere).
    enum class Staging { UnnamedWherePossible, NamedOnly };

    // Installs the signal handlers that remove a named temporary file in
    // progress (once per process; signals ignored at start stay ignored).
    explicit PosixFileSystem(Staging staging = Staging::UnnamedWherePossible);

    std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) override;
    void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    std::unique_ptr<StagedFile> Stage(const std::string& path, std::vector<std::uint8_t> bytes) override;
    std::vector<std::string> CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files) override;
    std::optional<PathIdentity> IdentityOf(const std::string& path) override;
    bool Exists(const std::string& path) override;
    bool IsDirectory(const std::string& path) override;

private:
    Staging m_staging;
};

}  // namespace zelvane
