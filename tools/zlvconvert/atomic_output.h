#pragma once
// Where zlvconvert's outputs are written: all or nothing, after a crash too
// (atomic_output_posix on Linux, atomic_output_windows on Windows).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvane {

class AtomicOutput {
public:
    virtual ~AtomicOutput() = default;

    // Writes to a temporary file in path's folder, syncs it and puts it in
    // path's place: path holds its old content or all of the new, after a
    // crash too. On failure and on an interrupt no temporary file is left; a
    // failure throws ConversionError naming the cause. A folder is never
    // replaced; a device or a FIFO is written straight to. Thread-safe.
    virtual void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) = 0;

    // A new name is on disk once its folder is: syncs, once each, the
    // folders Write has put files in since the last call. Returns a failure
    // text for each folder that could not be synced.
    virtual std::vector<std::string> SyncFolders() { return {}; }
};

// "cannot write PATH (CAUSE)", the path as UTF-8.
inline std::string WriteFailureText(const std::filesystem::path& path, const std::string& cause) {
    return "cannot write " + path.u8string() + " (" + cause + ")";
}

}  // namespace zelvane
