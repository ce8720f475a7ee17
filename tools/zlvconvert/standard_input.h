#pragma once
// An input of "-": standard input, read whole into memory before it is
// decoded, within a limit.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

namespace zelvane {

// The most standard input may hold.
constexpr std::size_t kMostStandardInputBytes = std::size_t{512} << 20;

// Throws ConversionError "more than 512 MB, too large" as soon as the input
// passes kMostStandardInputBytes, "cannot read" for a read error.
std::vector<std::uint8_t> ReadStandardInput(std::istream& in);

}  // namespace zelvane
