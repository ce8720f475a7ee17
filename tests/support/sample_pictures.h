#pragma once
// Test pictures drawn in code at any size, asymmetric so that flips, mirror
// images, off-by-ones and red/blue swaps all change what a test sees.

#include <cstdint>

#include "picture.h"

namespace test_support {

// Four solid quadrants of distinct colours with a gradient band across the
// top half.
zelvane::Picture MakeQuadrants(std::int32_t width, std::int32_t height);
// A test card: an "F" in red on blue with a grey ramp down the right side.
zelvane::Picture MakeTestCard(std::int32_t width, std::int32_t height);

}  // namespace test_support
