#include "standard_input.h"

#include <string>
#include <utility>

#include "conversion_error.h"

namespace zelvane {

// Read in blocks and refused as soon as it passes the limit, before the
// bytes past it are kept; only a whole input is gathered into one buffer,
// each block freed as it is copied. Growing one buffer instead would copy
// it at every doubling and, in a 32-bit process, fail to find room for it
// ("out of memory") before the limit is reached.
std::vector<std::uint8_t> ReadStandardInput(std::istream& in) {
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t total = 0;
    for (;;) {
        std::vector<std::uint8_t> block(kBlockBytes);
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        if (got > kMostStandardInputBytes - total)
            throw ConversionError("more than " + std::to_string(kMostStandardInputBytes >> 20) + " MB, too large");
        block.resize(got);
        total += got;
        blocks.push_back(std::move(block));
    }
    if (in.bad())
        throw ConversionError("cannot read");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (std::vector<std::uint8_t>& block : blocks) {
        bytes.insert(bytes.end(), block.begin(), block.end());
        std::vector<std::uint8_t>().swap(block);
    }
    return bytes;
}

}  // namespace zelvane
