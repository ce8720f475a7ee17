#pragma once
// Test pictures drawn in code at any size, asymmetric so that flips, mirror
// images, off-by-ones and red/blue swaps all change what a test sees.

#include <cstdint>

#include "picture.h"
#include "picture_turn.h"

namespace test_support {

// Four solid quadrants of distinct colours with a gradient band across the
// top half.
zelvane::Picture MakeQuadrants(std::int32_t width, std::int32_t height);
// A test card: an "F" in red on blue with a grey ramp down the right side.
zelvane::Picture MakeTestCard(std::int32_t width, std::int32_t height);

// The picture turned clockwise by `degrees` (a multiple of 90), then
// mirrored: worked out pixel by pixel, apart from the code under test.
zelvane::Picture TurnedByHand(const zelvane::Picture& picture, int degrees, zelvane::Flip flip);

}  // namespace test_support
