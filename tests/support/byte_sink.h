#pragma once
// An LcdFileSink that keeps what is written in memory, for tests that compare
// a writer's output with expected bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lcd_bitmap_file.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

class ByteSink final : public zelvane::LcdFileSink {
public:
    void Write(const void* data, std::size_t size) override;
    void Close() override {}

    Bytes bytes;
};

}  // namespace test_support
