#pragma once
// What a panel shows for a .zlv file when its wiring or its reading code is
// set up wrong in one of the common ways, tile by tile, for recognising a
// fault by its look. Each tile is the named transformation of the file's
// pixel bytes (the header is kept), decoded as the panel would decode it;
// the two scan-direction faults place the decoded pixels instead.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace zelvane {

using ZlvBytes = std::vector<std::uint8_t>;

// The byte transformations. Each takes a well-formed .zlv and gives one of
// the same length and header except ReadAsOtherMode; each throws
// MalformedLcdBitmapError for a malformed one. A mode-2 row's last byte for
// an odd width, which no pixel fills, is left as it is.

// Red and blue nibbles of every pixel swapped: a panel wired BGR.
ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv);
// Every two consecutive bytes of the pixel data swapped (a 16-bit bus of the
// other byte order); in mode 4 exactly the two bytes of each pixel. An odd
// last byte stays.
ZlvBytes SwapBytePairs(const ZlvBytes& zlv);
// The two nibbles of every pixel byte swapped.
ZlvBytes SwapNibbles(const ZlvBytes& zlv);
// The two pixels of each pair swapped: in mode 2 the 12 bits of A and B in
// the pair's three bytes, in mode 4 pixels 2k and 2k + 1 of a row (an odd
// last pixel stays).
ZlvBytes SwapPixelPairs(const ZlvBytes& zlv);
// The pixel bytes read in the other mode with the header's width and height:
// the mode byte changed, the bytes cut to the length the other mode needs or
// padded with 0 (black) up to it.
ZlvBytes ReadAsOtherMode(const ZlvBytes& zlv);

// Scan-direction faults: the same pixels placed mirrored left to right, or
// upside down.
Picture Mirrored(const Picture& picture);
Picture UpsideDown(const Picture& picture);

struct WiringTile {
    std::string label;  // one or two lines, '\n' between
    Picture shown;
};

// The right reading first, then each fault above. Throws MalformedLcdBitmapError.
std::vector<WiringTile> WiringTiles(const ZlvBytes& zlv);

// The tiles side by side, three to a row, each under its label drawn with
// the pixel font at 2x and in a thin frame, on a dark ground. Throws
// MalformedLcdBitmapError.
Picture WiringSheet(const ZlvBytes& zlv);

}  // namespace zelvane
