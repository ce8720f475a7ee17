#pragma once
// PNG files written by libpng: the one PNG writer of the programs, their
// tests and the benchmarks.

#include <cstdint>
#include <vector>

#include "picture.h"

namespace zelvane {

// An 8-bit RGB PNG of the picture. Throws std::invalid_argument for an empty
// picture, which PNG cannot hold, std::runtime_error when libpng fails, and
// std::bad_alloc.
std::vector<std::uint8_t> EncodePng(const Picture& picture);

}  // namespace zelvane
