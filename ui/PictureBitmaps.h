#pragma once
// Between the conversion core's Picture and the preview's bitmap.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "OwnedHandle.h"
#include "picture.h"

// A 24-bit DIB section holding the picture. (Not 32-bit: a bitmap static
// control of common controls 6 copies a 32-bit bitmap instead of showing the
// one it is given.) An empty picture gives an empty owner; throws
// std::runtime_error when the system cannot make the bitmap.
OwnedBitmap CreateBitmapFromPicture(const zelvane::Picture& picture);

// The bitmap's pixels as a Picture, read in one GetDIBits pass: right for
// top-down and bottom-up DIB sections and for device-dependent bitmaps. The
// bitmap must not be selected into a device context. Throws
// std::runtime_error for a null or unreadable bitmap.
zelvane::Picture PictureFromBitmap(HBITMAP bitmap);
