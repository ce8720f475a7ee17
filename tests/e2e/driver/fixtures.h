#pragma once
// The .zlv bytes the program must write for the test pictures it opens
// (made in code by test_support), and reading and writing those files.
//
// The expected bytes come from the conversion core itself, run on the
// fixture's own pixels along the program's road (fit, copy size, resize,
// encode). For lossless files (BMP, PNG) the program's decoder must give
// back exactly these pixels, so any difference in decoding, channel order,
// row order, resizing or encoding shows as a byte difference.

#include <string>

#include "expected_output.h"
#include "picture.h"
#include "picture_encoders.h"

namespace e2e {

using Bytes = test_support::Bytes;

using test_support::ExpectedShown;
using test_support::ExpectedZlv;

// Throws std::runtime_error naming the path.
void WriteFileBytes(const std::wstring& path, const Bytes& bytes);
// Empty optional-like: returns false when the file cannot be read.
bool ReadFileBytes(const std::wstring& path, Bytes& bytes);

// "same" or a description of the first difference.
std::string CompareBytes(const Bytes& actual, const Bytes& expected);

}  // namespace e2e
