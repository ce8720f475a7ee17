#pragma once
// The one error every program shows for an input it cannot convert, from the
// decoders up to the output files.

#include <stdexcept>

namespace zelvane {

// An input that cannot be converted. what() is the cause as a program shows
// it after the file's name: "no such file", "permission denied",
// "cannot decode (...)", "picture too large (...)".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zelvane
