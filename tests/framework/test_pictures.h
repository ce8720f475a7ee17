#pragma once
// The framework tests' own test picture; the encoders that write it as
// files are test_support's (picture_encoders.h).

#include "picture.h"

namespace testpics {

constexpr zelvane::Rgb kRed{255, 0, 0};
constexpr zelvane::Rgb kBlue{0, 0, 255};

// A red "F" on blue, 6 x 5: flips, transposes, off-by-ones and red/blue
// swaps all change it.
zelvane::Picture LetterF();

}  // namespace testpics
