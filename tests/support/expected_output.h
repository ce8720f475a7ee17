#pragma once
// What the dialog shows and saves for a decoded picture, worked out by the
// core along the dialog's own road: fit, copy size, resize, encode. The
// oracle for tests of everything that must give the dialog's bytes.

#include "picture_encoders.h"
#include "picture.h"

namespace test_support {

// The preview picture for the check boxes as they stood when it was opened.
zelvane::Picture ExpectedShown(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen);

// The whole .zlv file; the mode follows "2 bytes/pixel" as it stood at saving.
Bytes ExpectedZlv(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen, int twoBytesAtSave);

}  // namespace test_support
