#pragma once
// Panel faults: the ways a panel's wiring or its reading code can be set up
// wrong that the data itself can make up for, each known by the name the
// wiring sheet prints under its tile.
//
// A panel with several faults applies them in this order, each to what the
// one before it gave (the order a byte takes from the bus to the glass):
//
//   1 bytes        every two consecutive bytes of the pixel data swapped: a
//                  16-bit bus of the other byte order (in mode 4, exactly
//                  the two bytes of each pixel)
//   2 nibbles      the two nibbles of every pixel byte swapped
//   3 pairs        the two pixels of each pair swapped (mode 2: A and B of
//                  the pair's three bytes; mode 4: pixels 2k and 2k + 1)
//   4 red-blue     red and blue swapped: a panel wired BGR
//   5 mirrored     each row's stored pixels placed right to left
//   6 upside-down  the rows placed bottom to top
//
// Every fault undoes itself, so the data for a faulty panel is the plain
// file with the panel's faults applied in the reverse order (upside-down
// first, bytes last): the panel then undoes each in turn and shows the plain
// file's picture exactly.
//
// All of them keep the file's header and length. A mode-2 row of an odd
// width stores one pixel fewer than its width, and a last byte no pixel
// fills: the pixel faults leave that byte alone, and the mirrored scan
// mirrors the stored pixels (the column the file does not store stays the
// black last column the panel shows for it). An odd last byte or pixel that
// has no partner stays.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "picture.h"

namespace zelvane {

using ZlvBytes = std::vector<std::uint8_t>;

// In the order a panel applies them.
enum class PanelFault : std::uint8_t { Bytes, Nibbles, Pairs, RedBlue, Mirrored, UpsideDown };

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

// "bytes", "nibbles", "pairs", "red-blue", "mirrored", "upside-down".
const char* PanelFaultName(PanelFault fault);

// A comma-separated list of names, any case ("bytes,Mirrored"); a name
// given twice counts once. Throws std::invalid_argument naming the unknown
// or empty entry and every name there is.
PanelFaults ParsePanelFaults(const std::string& list);

// The names held, in the panel's order, joined by ','.
std::string PanelFaultList(const PanelFaults& faults);

// The byte transformations behind the faults. Each takes a well-formed .zlv
// and gives one of the same header and length; each throws
// MalformedLcdBitmapError for a malformed one.
ZlvBytes SwapBytePairs(const ZlvBytes& zlv);
ZlvBytes SwapNibbles(const ZlvBytes& zlv);
ZlvBytes SwapPixelPairs(const ZlvBytes& zlv);
ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv);
ZlvBytes MirrorScan(const ZlvBytes& zlv);
ZlvBytes UpsideDownScan(const ZlvBytes& zlv);

// One fault's transformation.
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
