#pragma once
// AtomicOutput through the framework's CReplacingFile, as the dialog's Save
// writes: a temporary file of a short name in the target's folder, which the
// system removes if the process dies, flushed and moved over the target
// write-through once complete. A device or a pipe (NUL, \\.\pipe\NAME) is
// written straight to. Ctrl+C, Ctrl+Break and closing the console end the
// process only once no write is between its flush and its move.

#include "atomic_output.h"

namespace zelvane {

// Installs the console control handler (once per process; the constructor
// below calls it too). Called first thing in wmain, so that an interrupt
// while the program starts ends it with the Ctrl+C status as well, not
// through Wine's default handler, which reports success.
void EndOnInterrupt();

class WindowsAtomicOutput final : public AtomicOutput {
public:
    // Installs the console control handler (EndOnInterrupt).
    WindowsAtomicOutput();

    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace zelvane
