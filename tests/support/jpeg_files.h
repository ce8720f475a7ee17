#pragma once
// JPEG files of test pictures, through libjpeg itself, so every program's
// tests read the same bytes.

#include "picture.h"
#include "picture_encoders.h"

namespace test_support {

// Baseline (or progressive) JPEG at `quality`; chroma halved both ways
// (4:2:0) unless `fullChroma`.
Bytes EncodeJpeg(const zelvane::Picture& picture, int quality = 95, bool fullChroma = false, bool progressive = false);

// The coding choices the reader's tests vary beyond those.
struct JpegCoding {
    int quality = 90;
    bool fullChroma = false;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartMcus = 0;  // a restart marker after every so many MCUs; 0: none
    bool grey = false;         // one component, the picture's luma
};
Bytes EncodeJpeg(const zelvane::Picture& picture, const JpegCoding& coding);

// libjpeg's own decode of a JPEG file at eighths/8 of its size, its defaults
// otherwise unchanged; at full size, the reference a reduced-scale decode is
// held against.
zelvane::Picture DecodeJpegByLibjpeg(const Bytes& file, unsigned eighths = 8);

}  // namespace test_support
