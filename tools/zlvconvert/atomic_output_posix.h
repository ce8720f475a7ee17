#pragma once
// AtomicOutput on POSIX calls. An output is written to an unnamed file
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
// makes a group commit each file as Write does (the durability benchmark
// compares the two); so does a file system without unnamed files.

#include "atomic_output.h"

namespace zelvane {

class PosixAtomicOutput final : public AtomicOutput {
public:
    // How outputs are staged: Unnamed where the file system allows it, or
    // always through a named temporary file (what a file system without
    // O_TMPFILE gets; a choice so that path can be tested anywhere).
    enum class Staging { UnnamedWherePossible, NamedOnly };

    // Installs the signal handlers that remove a named temporary file in
    // progress (once per process; signals ignored at start stay ignored).
    explicit PosixAtomicOutput(Staging staging = Staging::UnnamedWherePossible);

    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) override;
    std::unique_ptr<StagedFile> Stage(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) override;
    std::vector<std::string> CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files) override;

private:
    Staging m_staging;
};

}  // namespace zelvane
