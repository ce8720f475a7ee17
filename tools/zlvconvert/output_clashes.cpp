/*
 * Finds the outputs of a batch that would overwrite each other or an input, before anything is
 * written. Inputs are first indexed by file size. Each output is then reduced to a comparable
 * slot, checked against the slots already taken, and compared as a file with the inputs of its own
 * size.
 */
#include "output_clashes.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <map>

namespace zelvane {

namespace fs = std::filesystem;

namespace {

// NTFS and FAT compare names without regard to case; POSIX file systems by bytes.
fs::path AsCompared(const fs::path& path) {
#ifdef _WIN32
    std::wstring upper = path.native();
    // Only a key for comparing is upper-cased; messages show the path as it was given.
    if (!upper.empty())
        ::CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    return upper;
#else
    return path;
#endif
}

std::optional<std::uintmax_t> RegularFileSize(const fs::path& path) {
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? std::nullopt : std::optional<std::uintmax_t>(size);
}

using InputsBySize = std::multimap<std::uintmax_t, std::size_t>;

// The first input that output is (through any name), if any.
std::optional<std::size_t> InputReplacedBy(const fs::path& output, const std::vector<fs::path>& inputs,
                                           const InputsBySize& inputsBySize) {
    const auto size = RegularFileSize(output);
    if (!size)
        return std::nullopt;
    // Two names of one file have the same size, so only these inputs need the costlier
    // equivalent() call. Equal keys keep their insertion order, so the lowest input index is found
    // first.
    const auto [first, last] = inputsBySize.equal_range(*size);
    for (auto candidate = first; candidate != last; ++candidate) {
        std::error_code error;
        if (fs::equivalent(output, inputs[candidate->second], error) && !error)
            return candidate->second;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> OutputSlotOf(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    std::error_code error;
    // canonical() needs its path to exist, and the output may not yet, so only the folder is
    // resolved. A bare "x.zlv" has no parent path and is taken to lie in ".".
    const fs::path folder = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
    if (error || !fs::is_directory(folder, error))
        return std::nullopt;
    return AsCompared(folder / name);
}

std::vector<std::string> OutputClashes(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs) {
    InputsBySize inputsBySize;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (const auto size = RegularFileSize(inputs[i]))
            inputsBySize.emplace(*size, i);
    std::vector<std::string> clashes;
    std::map<fs::path, std::size_t> writers;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto slot = outputs[i].empty() ? std::nullopt : OutputSlotOf(outputs[i]);
        if (!slot)
            continue;
        const std::string output = outputs[i].u8string();
        // emplace leaves an existing entry alone, so with three outputs in one slot the second and
        // the third are each reported against the first.
        const auto first = writers.emplace(*slot, i);
        if (!first.second)
            clashes.push_back(inputs[first.first->second].u8string() + " and " + inputs[i].u8string() +
                              " would both write " + output);
        // Checked even after a clash between writers, so one output can add two lines.
        const auto replaced = InputReplacedBy(outputs[i], inputs, inputsBySize);
        if (!replaced)
            continue;
        if (*replaced == i)
            clashes.push_back(inputs[i].u8string() + ": its output " + output + " would replace it");
        else
            clashes.push_back(inputs[i].u8string() + ": its output " + output + " would replace the input " +
                              inputs[*replaced].u8string());
    }
    return clashes;
}

}  // namespace zelvane
