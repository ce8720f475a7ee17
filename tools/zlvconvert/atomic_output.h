#pragma once
// Where zlvconvert's outputs are written: all or nothing, after a crash too.
// Everything else the batch asks of the file system is std::filesystem; this
// is what it cannot do portably (atomic_output_posix on Linux,
// atomic_output_windows on Windows).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zelvane {

// An output written beside its target but not yet in its place (see
// AtomicOutput::Stage). Dropping it discards the written file.
class StagedFile {
public:
    explicit StagedFile(std::filesystem::path path) : m_path(std::move(path)) {}
    virtual ~StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class AtomicOutput {
public:
    virtual ~AtomicOutput() = default;

    // Writes to a temporary file in path's folder and puts it in path's
    // place once synced, so path holds either its old content or all of the
    // new, after a crash too. On failure, and on an interrupt, the temporary
    // file is removed; a failure throws ConversionError naming the cause.
    // A folder or a device at path is never replaced.
    virtual void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) = 0;

    // The first half of Write for a batch's outputs: writes the bytes where
    // they can be put in place later, without waiting for the disk. Safe to
    // call from several threads at once. Throws as Write does. This one
    // keeps the bytes in memory for CommitGroup to write.
    virtual std::unique_ptr<StagedFile> Stage(const std::filesystem::path& path, std::vector<std::uint8_t> bytes);

    // The second half: puts every staged file in its target's place with
    // the guarantees of Write, in order, ideally waiting for the disk once
    // for the whole group rather than once a file. Returns, by file, "" when
    // it is in place or the failure's text. One thread at a time. This one
    // calls Write for each file.
    virtual std::vector<std::string> CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files);
};

// "cannot write PATH (CAUSE)", the path as UTF-8.
std::string WriteFailureText(const std::filesystem::path& path, const std::string& cause);

}  // namespace zelvane
