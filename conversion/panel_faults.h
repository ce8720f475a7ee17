#pragma once
// Panel faults: the ways a panel's wiring or its reading code can be set up
// wrong that the data itself can make up for, each known by the name the
// wiring sheets print under its tile. One type for every panel: the
// zelvane panel's .zlv and the raw data of every other format
// (panel_format.h); the transformations of raw data are in
// panel_format_faults.h.
//
// A panel with several faults applies them in this order, each to what the
// one before it gave (the order a byte takes from the bus to the glass):
//
//   1 bytes        every two consecutive bytes of the pixel data swapped: a
//                  16-bit bus of the other byte order (rgb565 and rgb444
//                  mode 4: exactly the two bytes of each pixel)
//   2 nibbles      rgb444 only: the two nibbles of every pixel byte swapped
//   3 pairs        rgb444 only: the two pixels of each pair swapped (mode 2:
//                  A and B of the pair's three bytes; mode 4: pixels 2k and
//                  2k + 1)
//   4 red-blue     red and blue swapped: a panel wired BGR
//   5 inverted     every colour bit inverted: the panel's inversion switched
//                  the wrong way; bits that hold no colour (a row's padding,
//                  rgb666's two low bits of each byte, mode 4's unused
//                  nibble, the 0 byte of an odd mode-2 row) stay
//   6 mirrored     each row's stored pixels placed right to left
//   7 upside-down  the rows placed bottom to top
//
// Every fault undoes itself, so the data for a faulty panel is the plain
// data with the panel's faults applied in the reverse order (upside-down
// first, bytes last): the panel then undoes each in turn and shows the plain
// data's picture exactly.
//
// For a .zlv all of them keep the file's header and length. A mode-2 row of
// an odd width stores one pixel fewer than its width, and a last byte no
// pixel fills: the pixel faults leave that byte alone, and the mirrored scan
// mirrors the stored pixels (the column the file does not store stays the
// black last column the panel shows for it). An odd last byte or pixel that
// has no partner stays.
//
// Which faults each format can have (PanelFaultRefusal says why not):
//   rgb565                    bytes, red-blue, inverted, mirrored, upside-down
//   rgb666, rgb888            red-blue, inverted, mirrored, upside-down
//   rgb332                    inverted, mirrored, upside-down (its red and
//                             blue differ in width: a BGR panel reads another
//                             format, which no swap makes up for)
//   rgb444 (and the .zlv)     all seven
//   gray4, mono, mono-pages   inverted, mirrored, upside-down

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "panel_format.h"
#include "picture.h"

namespace zelvane {

using ZlvBytes = std::vector<std::uint8_t>;

// In the order a panel applies them.
enum class PanelFault : std::uint8_t { Bytes, Nibbles, Pairs, RedBlue, Inverted, Mirrored, UpsideDown };

// Which faults a panel has; the order is always the panel's, above.
class PanelFaults {
public:
    PanelFaults() = default;
    PanelFaults(std::initializer_list<PanelFault> faults);

    void Add(PanelFault fault) { m_bits |= Bit(fault); }
    void Add(const PanelFaults& faults) { m_bits |= faults.m_bits; }
    bool Has(PanelFault fault) const { return (m_bits & Bit(fault)) != 0; }
    bool IsEmpty() const { return m_bits == 0; }
    // The faults held, in the panel's order.
    std::vector<PanelFault> InPanelOrder() const;

    friend bool operator==(const PanelFaults& a, const PanelFaults& b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(const PanelFaults& a, const PanelFaults& b) { return a.m_bits != b.m_bits; }

private:
    static unsigned Bit(PanelFault fault) { return 1u << static_cast<unsigned>(fault); }
    unsigned m_bits = 0;
};

// Every fault, in the panel's order.
const std::vector<PanelFault>& AllPanelFaults();

// "bytes", "nibbles", "pairs", "red-blue", "inverted", "mirrored", "upside-down".
const char* PanelFaultName(PanelFault fault);

// A comma-separated list of names, any case ("bytes,Mirrored"); a name
// given twice counts once. Throws std::invalid_argument naming the unknown
// or empty entry and every name there is.
PanelFaults ParsePanelFaults(const std::string& list);

// The names held, in the panel's order, joined by ','.
std::string PanelFaultList(const PanelFaults& faults);

// Why the fault cannot happen to a panel of the format, as a sentence
// starting with the fault's name in quotes ("'red-blue' cannot happen to a
// mono-pages panel: it shows grey only, no red or blue"); empty when it can.
std::string PanelFaultRefusal(PanelFormat format, PanelFault fault);

// The faults that can happen to the format, in the panel's order.
std::vector<PanelFault> FaultsPossibleOn(PanelFormat format);

// Throws std::invalid_argument with the first held fault's refusal.
void CheckFaultsPossible(PanelFormat format, const PanelFaults& faults);

// The .zlv's byte transformations behind the faults: its rows as rgb444
// data in the file's mode (panel_format_faults.h), its header kept. Each
// takes a well-formed .zlv and gives one of the same header and length;
// each throws MalformedLcdBitmapError for a malformed one.
ZlvBytes SwapBytePairs(const ZlvBytes& zlv);
ZlvBytes SwapNibbles(const ZlvBytes& zlv);
ZlvBytes SwapPixelPairs(const ZlvBytes& zlv);
ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv);
ZlvBytes InvertColours(const ZlvBytes& zlv);
ZlvBytes MirrorScan(const ZlvBytes& zlv);
ZlvBytes UpsideDownScan(const ZlvBytes& zlv);

// One fault's transformation of a .zlv.
ZlvBytes ApplyPanelFault(const ZlvBytes& zlv, PanelFault fault);

// The bytes as a panel with these faults takes them in: each fault applied
// in the panel's order. Throws MalformedLcdBitmapError.
ZlvBytes AsReadByPanel(const ZlvBytes& zlv, const PanelFaults& faults);

// What a panel with these faults shows for the file. Throws MalformedLcdBitmapError.
Picture ShownByPanel(const ZlvBytes& zlv, const PanelFaults& faults);

// The file a panel with these faults shows as the given file's picture:
// the faults applied in the reverse of the panel's order. Throws
// MalformedLcdBitmapError.
ZlvBytes CompensatePanelFaults(const ZlvBytes& zlv, const PanelFaults& faults);

}  // namespace zelvane
