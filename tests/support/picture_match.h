/*
 * Compares sizes first, then pixels row by row, and stops at the first difference with both values
 * in the message, so a failed check shows where to look.
 */
#pragma once
// One GoogleTest assertion for two pictures: the same size and every pixel,
// else the first place they differ.

#include <gtest/gtest.h>

#include <string>

#include "picture.h"

namespace test_support {

// std::to_string prints the channels as decimal numbers, where streaming a byte would print a
// character.
inline std::string Shown(zelvane::Rgb p) {
    return "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + ")";
}

inline ::testing::AssertionResult SamePicture(const zelvane::Picture& actual, const zelvane::Picture& expected) {
    // This must come first: the loops read both pictures at coordinates bounded by `expected`
    // alone.
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return ::testing::AssertionFailure() << actual.Width() << "x" << actual.Height() << ", expected "
                                             << expected.Width() << "x" << expected.Height();
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            if (actual.PixelAt(x, y) != expected.PixelAt(x, y))
                return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << Shown(actual.PixelAt(x, y))
                                                     << ", expected " << Shown(expected.PixelAt(x, y));
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
