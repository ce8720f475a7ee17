#pragma once
// The parallel batch's outputs: each worker converts through a
// StagingOutput, which stages what it writes instead of putting it in
// place, and its lines go to a buffer; OutputGroups then takes the inputs in
// order, commits their files a group at a time and prints each input's
// lines once its files are in place, or its failure when they could not be.

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "atomic_output.h"

namespace zelvane {

// Write stages through `files` instead of putting the file in place.
class StagingOutput final : public AtomicOutput {
public:
    explicit StagingOutput(AtomicOutput& files) : m_files(files) {}

    void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) override {
        m_staged.push_back(m_files.Stage(path, bytes));
    }

    std::vector<std::unique_ptr<StagedFile>> TakeStaged() { return std::move(m_staged); }

private:
    AtomicOutput& m_files;
    std::vector<std::unique_ptr<StagedFile>> m_staged;
};

// One input's outcome, waiting for its group.
struct PendingInput {
    std::vector<std::unique_ptr<StagedFile>> files;
    std::string lines;          // printed once every file is in place
    std::string failurePrefix;  // "[3/120] photo.jpg: ", then the cause, when one is not
    bool failed = false;        // converting failed: its lines say so, it has no files
};

class OutputGroups {
public:
    struct Limits {
        std::size_t files = 16;
        std::chrono::milliseconds age{100};
    };

    OutputGroups(AtomicOutput& files, std::ostream& log, Limits limits);
    OutputGroups(AtomicOutput& files, std::ostream& log) : OutputGroups(files, log, Limits{}) {}

    // Takes the next input in order; commits the group once it holds
    // limits.files files or its first file is limits.age old.
    void Add(PendingInput input);

    // Commits the group: its files in place, its lines printed.
    void Commit();

    // The inputs committed so far that failed, in converting or in placing their files.
    std::size_t FailedCount() const { return m_failedCount; }

private:
    AtomicOutput& m_files;
    std::ostream& m_log;
    Limits m_limits;
    std::vector<PendingInput> m_inputs;
    std::size_t m_fileCount = 0;
    std::chrono::steady_clock::time_point m_firstFile;
    std::size_t m_failedCount = 0;
};

}  // namespace zelvane
