#pragma once
// The faults of a panel of any format (panel_format.h) that the data can
// make up for, each known by the name the wiring sheet prints under its
// tile. A panel applies them in this order, each to what the one before it
// gave, from the bus to the glass:
//
//   1 bytes        every two consecutive bytes of the data swapped: a 16-bit
//                  bus of the other byte order, so the two bytes of each
//                  rgb565 pixel; for rgb444 as the .zlv's (panel_faults.h)
//   2 nibbles      rgb444 only: the two nibbles of every byte swapped
//   3 pairs        rgb444 only: the two pixels of each pair swapped
//   4 red-blue     red and blue swapped: a panel wired BGR; in rgb666 and
//                  rgb888 the first and last byte of each pixel
//   5 inverted     every colour bit inverted: the panel's inversion switched
//                  the wrong way; padding bits, rgb666's two low bits of
//                  each byte, rgb444's unused nibble and the 0 byte of an
//                  odd mode-2 row are no colour bits and stay
//   6 mirrored     each row's stored pixels placed right to left (mono-pages:
//                  the columns of each page)
//   7 upside-down  the rows placed bottom to top: whole rows of bytes, but
//                  for mono-pages the pixel rows, the short last page's
//                  missing rows staying 0
//
// Each undoes itself, so the data for a faulty panel is the plain data with
// the panel's faults applied in the reverse order. Each keeps the data's
// length.
//
// Which faults a format can have:
//   rgb565                    bytes, red-blue, inverted, mirrored, upside-down
//   rgb666, rgb888            red-blue, inverted, mirrored, upside-down
//   rgb332                    inverted, mirrored, upside-down (its red and
//                             blue differ in width: a BGR panel reads another
//                             format, which no swap makes up for)
//   rgb444                    all seven
//   gray4, mono, mono-pages   inverted, mirrored, upside-down

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "panel_format.h"

namespace zelvane {

using PanelData = std::vector<std::uint8_t>;

// In the order a panel applies them.
enum class FormatFault : std::uint8_t { Bytes, Nibbles, Pairs, RedBlue, Inverted, Mirrored, UpsideDown };

// Which faults a panel has; the order is always the panel's, above.
class FormatFaults {
public:
    FormatFaults() = default;
    FormatFaults(std::initializer_list<FormatFault> faults);

    void Add(FormatFault fault) { m_bits |= Bit(fault); }
    bool Has(FormatFault fault) const { return (m_bits & Bit(fault)) != 0; }
    bool IsEmpty() const { return m_bits == 0; }
    std::vector<FormatFault> InPanelOrder() const;

    friend bool operator==(const FormatFaults& a, const FormatFaults& b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(const FormatFaults& a, const FormatFaults& b) { return a.m_bits != b.m_bits; }

private:
    static unsigned Bit(FormatFault fault) { return 1u << static_cast<unsigned>(fault); }
    unsigned m_bits = 0;
};

// Every fault, in the panel's order.
const std::vector<FormatFault>& AllFormatFaults();

// "bytes", "nibbles", "pairs", "red-blue", "inverted", "mirrored", "upside-down".
const char* FormatFaultName(FormatFault fault);

// A comma-separated list of names, any case; a name given twice counts once.
// Throws std::invalid_argument naming the unknown or empty entry and every
// name there is.
FormatFaults ParseFormatFaults(const std::string& list);

// The names held, in the panel's order, joined by ','.
std::string FormatFaultList(const FormatFaults& faults);

// Why the fault cannot happen to a panel of the format, as a sentence
// starting with the fault's name in quotes; empty when it can.
std::string FormatFaultRefusal(PanelFormat format, FormatFault fault);

// The faults that can happen to the format, in the panel's order.
std::vector<FormatFault> FaultsPossibleOn(PanelFormat format);

// Throws std::invalid_argument with the first held fault's refusal.
void CheckFaultsPossible(PanelFormat format, const FormatFaults& faults);

// One fault's transformation of the layout's data. Throws
// std::invalid_argument for a fault the format cannot have, a bad layout or
// data of another length.
PanelData ApplyFormatFault(const PanelData& data, const PanelLayout& layout, FormatFault fault);

// The data as a panel with these faults takes it in: each applied in the
// panel's order. Throws as ApplyFormatFault.
PanelData AsReadByFaultyPanel(const PanelData& data, const PanelLayout& layout, const FormatFaults& faults);

// The data a panel with these faults shows as the given data's picture: the
// faults applied in the reverse order. Throws as ApplyFormatFault.
PanelData CompensateFormatFaults(const PanelData& data, const PanelLayout& layout, const FormatFaults& faults);

// The same for a whole .zlv file (the zelvane panel): its rows are rgb444
// data in the file's mode, its three header bytes stay. Without `inverted`
// these give panel_faults.h's bytes exactly. Throw MalformedLcdBitmapError
// for a malformed file.
std::vector<std::uint8_t> AsReadByFaultyZlvPanel(const std::vector<std::uint8_t>& zlv, const FormatFaults& faults);
std::vector<std::uint8_t> CompensateZlvFormatFaults(const std::vector<std::uint8_t>& zlv, const FormatFaults& faults);

}  // namespace zelvane
