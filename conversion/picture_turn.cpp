/*
 * Reduces a rotation and a flip to a single orientation and applies it to an encoded file. The two
 * parsers turn option text into the parts of a PictureTurn, TurnOrientation joins those through
 * Followed, and TurnedZlv decodes, turns and encodes again in the file's own mode. Followed works
 * on three booleans per orientation, so no table of all 64 combinations is needed.
 */
#include "picture_turn.h"

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"

namespace zelvane {

namespace {

// An orientation as what it does to a stored pixel (x, y): the two
// coordinates exchanged first, then either mirrored within the result.
struct Mapping {
    bool exchange = false;
    bool mirrorX = false;
    bool mirrorY = false;
};

// In the tag's order, 1 ... 8 (orientation.h's table).
constexpr Mapping kMappings[] = {
    {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, true, false},  {true, true, true},  {true, false, true},
};

// The enum starts at 1 and the table at 0; the value must be one of the eight.
Mapping MappingOf(Orientation orientation) { return kMappings[static_cast<int>(orientation) - 1]; }

// The table holds all eight combinations of the three booleans, so the search finds every mapping.
Orientation OrientationOf(const Mapping& m) {
    for (int i = 0; i < 8; ++i)
        if (kMappings[i].exchange == m.exchange && kMappings[i].mirrorX == m.mirrorX && kMappings[i].mirrorY == m.mirrorY)
            return static_cast<Orientation>(i + 1);
    return Orientation::Normal;
}

}  // namespace

// Matches the exact text only: "090" or "360" returns false and leaves rotation as it was.
bool ParseRotation(const std::string& degrees, Rotation& rotation) {
    const struct {
        const char* text;
        Rotation rotation;
    } names[] = {{"0", Rotation::None}, {"90", Rotation::Clockwise90}, {"180", Rotation::Clockwise180},
                 {"270", Rotation::Clockwise270}};
    for (const auto& name : names)
        if (degrees == name.text) {
            rotation = name.rotation;
            return true;
        }
    return false;
}

// Case matters here, and an unknown name leaves flip untouched.
bool ParseFlip(const std::string& name, Flip& flip) {
    if (name == "horizontal")
        flip = Flip::Horizontal;
    else if (name == "vertical")
        flip = Flip::Vertical;
    else if (name == "none")
        flip = Flip::None;
    else
        return false;
    return true;
}

Orientation Followed(Orientation first, Orientation then) {
    const Mapping a = MappingOf(first), b = MappingOf(then);
    // b exchanging the coordinates carries a's mirrors over to the other axis.
    Mapping both;
    // Two exchanges cancel out, so != acts as an exclusive or, here and for the mirrors below.
    both.exchange = a.exchange != b.exchange;
    // Rotate90 twice: the exchanges cancel, mirrorX is false != true and mirrorY is true != false,
    // which is Rotate180.
    both.mirrorX = (b.exchange ? a.mirrorY : a.mirrorX) != b.mirrorX;
    both.mirrorY = (b.exchange ? a.mirrorX : a.mirrorY) != b.mirrorY;
    return OrientationOf(both);
}

Orientation TurnOrientation(const PictureTurn& turn) {
    Orientation rotation = Orientation::Normal;
    switch (turn.rotation) {
    case Rotation::None: break;
    case Rotation::Clockwise90: rotation = Orientation::Rotate90; break;
    case Rotation::Clockwise180: rotation = Orientation::Rotate180; break;
    case Rotation::Clockwise270: rotation = Orientation::Rotate270; break;
    }
    const Orientation flip = turn.flip == Flip::Horizontal ? Orientation::MirrorX
                             : turn.flip == Flip::Vertical ? Orientation::MirrorY
                                                           : Orientation::Normal;
    // The order matters: Rotate90 followed by MirrorX is Transpose, while MirrorX followed by
    // Rotate90 is Transverse.
    return Followed(rotation, flip);
}

std::vector<std::uint8_t> TurnedZlv(const std::vector<std::uint8_t>& zlv, const PictureTurn& turn) {
    // Read before the early return, so a malformed file throws even when nothing is to be turned.
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const Orientation orientation = TurnOrientation(turn);
    if (orientation == Orientation::Normal)
        return zlv;
    // Stored levels survive the round trip, since n * 17 shifted right by four is n again. Both
    // sides were within the panel, so exchanging them cannot make the encoder refuse the size.
    return EncodeLcdBitmap(TurnUpright(DecodeLcdBitmap(zlv.data(), zlv.size()), orientation), info.mode);
}

}  // namespace zelvane
