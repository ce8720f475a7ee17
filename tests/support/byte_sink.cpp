/*
 * Appends each written block to one vector, so successive writes join up.
 */
#include "byte_sink.h"

namespace test_support {

void ByteSink::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

}  // namespace test_support
