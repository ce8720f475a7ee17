/*
 * Gathers converted inputs and commits their staged files in groups, holding back each input's
 * messages until its files' fate is known. A group ends when it has enough files or its first file
 * is old enough.
 */
#include "output_groups.h"

#include <utility>

namespace zelvane {

OutputGroups::OutputGroups(AtomicOutput& files, std::ostream& log, Limits limits)
    : m_files(files), m_log(log), m_limits(limits) {}

void OutputGroups::Add(PendingInput input) {
    if (m_fileCount == 0 && !input.files.empty())
        m_firstFile = std::chrono::steady_clock::now();
    m_fileCount += input.files.size();
    m_inputs.push_back(std::move(input));
    if (m_fileCount == 0) {
        Commit();  // nothing to wait for: print at once
        return;
    }
    // Age is looked at only when an input is added; no timer runs between calls.
    if (m_fileCount >= m_limits.files || std::chrono::steady_clock::now() - m_firstFile >= m_limits.age)
        Commit();
}

void OutputGroups::Commit() {
    std::vector<std::unique_ptr<StagedFile>> files;
    // Moving the pointers out leaves each input.files at its old size, which the loop below relies
    // on to match failures to inputs.
    for (PendingInput& input : m_inputs)
        for (auto& file : input.files)
            files.push_back(std::move(file));
    const std::vector<std::string> failures = m_files.CommitGroup(files);
    std::size_t next = 0;
    for (PendingInput& input : m_inputs) {
        std::string cause;
        // Runs on after a cause is found, so next passes all of this input's files: with inputs of
        // 2 and 1 files, the second starts at failures[2].
        for (std::size_t k = 0; k < input.files.size(); ++k, ++next)
            if (cause.empty())
                cause = failures[next];
        if (!cause.empty()) {
            m_log << input.failurePrefix << cause << "\n";
            ++m_failedCount;
            continue;
        }
        m_log << input.lines;
        m_failedCount += input.failed ? 1 : 0;
    }
    m_log.flush();
    m_inputs.clear();
    m_fileCount = 0;
}

}  // namespace zelvane
