#pragma once
// AtomicOutput on POSIX calls. An output is written to an unnamed file
// (O_TMPFILE) in the target's folder, fsynced and linked into place, so a
// kill leaves no temporary file behind; where the file system has no
// unnamed files, to a short hidden name, removed on every failure and on
// SIGINT, SIGTERM and SIGHUP. Each worker of a batch writes and syncs its
// own outputs: the journal commits concurrent syncs together.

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
    Staging m_staging;
    std::mutex m_foldersLock;
    std::vector<std::filesystem::path> m_folders;  // written into, not yet synced
};

}  // namespace zelvane
