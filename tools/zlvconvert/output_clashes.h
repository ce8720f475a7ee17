#pragma once
// The outputs of a batch that would clash, told apart by where they lead
// rather than by how they are spelt: two inputs writing one output, or an
// output replacing an input of the batch (its own or another's).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvane {

// Where an output goes, however it is spelt ("x.zlv", "./x.zlv",
// "a/../x.zlv", a symlinked folder): its folder's canonical path with its
// name there, which a file not yet written has too, compared as the file
// system compares names (without regard to case on Windows). Nothing when
// the folder cannot be reached or the path names no file in it ("out/"): a
// path that cannot be reached cannot be written, so it clashes with nothing.
std::optional<std::filesystem::path> OutputSlotOf(const std::filesystem::path& path);

// One line per clash; outputs[i] is inputs[i]'s. An empty path (standard
// input or output) clashes with nothing. An existing output is compared with
// the inputs of its size as files (std::filesystem::equivalent), so a
// symlink or a hard link to an input is found too.
std::vector<std::string> OutputClashes(const std::vector<std::filesystem::path>& inputs,
                                       const std::vector<std::filesystem::path>& outputs);

}  // namespace zelvane
