#pragma once
// AtomicOutput through the framework's CReplacingFile, as the dialog's Save
// writes: a temporary file of a short name in the target's folder, moved
// over the target once complete and removed on every failure. Ctrl+C,
// Ctrl+Break and closing the console stop the batch only once no temporary
// file is left.

#include "atomic_output.h"

namespace zelvane {

class WindowsAtomicOutput final : public AtomicOutput {
public:
    // Installs the console control handler (once per process).
    WindowsAtomicOutput();

    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace zelvane
