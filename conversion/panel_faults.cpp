/*
 * Turns panel faults into names and back, decides which of them a panel format can have, and
 * carries the raw-data transformations over to a whole .zlv. One table of names fixes the panel's
 * order, and the set, its lists and its error texts all take their order from it. The .zlv
 * functions share one path: the header is checked and set aside, the rows go as rgb444 data to the
 * overload of the same name for raw data, and the header is put back in front of the result.
 */
#include "panel_faults.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include "lcd_bitmap_reader.h"
#include "panel_format_faults.h"

namespace zelvane {

namespace {

struct NamedFault {
    PanelFault fault;
    const char* name;
};
// The order of the entries is the panel's order: AllPanelFaults copies it and InPanelOrder walks
// that copy. A fault without an entry here would have the empty name and drop out of every list
// made from a set.
constexpr NamedFault kNames[] = {
    {PanelFault::Bytes, "bytes"},         {PanelFault::Nibbles, "nibbles"},   {PanelFault::Pairs, "pairs"},
    {PanelFault::RedBlue, "red-blue"},    {PanelFault::Inverted, "inverted"}, {PanelFault::Mirrored, "mirrored"},
    {PanelFault::UpsideDown, "upside-down"},
};

// The cast to unsigned char matters because std::tolower is undefined for a negative char other
// than EOF.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The last name is joined by " or ", those between by ", ": "bytes, nibbles, ... mirrored or
// upside-down".
std::string EveryName() {
    std::string names;
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        names += std::string(i == 0 ? "" : i + 1 == std::size(kNames) ? " or " : ", ") + kNames[i].name;
    return names;
}

std::string CannotHappen(PanelFault fault, PanelFormat format) {
    return "'" + std::string(PanelFaultName(fault)) + "' cannot happen to a " + PanelFormatName(format) + " panel: ";
}

constexpr std::size_t kZlvHeaderBytes = 3;

// The .zlv's rows changed by `change` (data, layout), its header kept.
template <typename Change>
ZlvBytes WithZlvRows(const ZlvBytes& zlv, Change change) {
    // Must come first: it throws for a malformed file, so the three header bytes the iterators
    // below step over are known to be there.
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const PanelLayout layout{PanelFormat::Rgb444, info.width, info.height, info.mode};
    const PanelData rows(zlv.begin() + kZlvHeaderBytes, zlv.end());
    ZlvBytes out(zlv.begin(), zlv.begin() + kZlvHeaderBytes);
    // `change` has to return as many bytes as it was given, since the header put back still states
    // the old size. A 4 x 2 file in mode 2 passes 2 x 6 = 12 bytes here.
    const PanelData changed = change(rows, layout);
    out.insert(out.end(), changed.begin(), changed.end());
    return out;
}

}  // namespace

PanelFaults::PanelFaults(std::initializer_list<PanelFault> faults) {
    for (PanelFault fault : faults)
        Add(fault);
}

// The bits don't remember the order of the Add calls, so {Mirrored, Bytes} comes out as Bytes,
// Mirrored.
std::vector<PanelFault> PanelFaults::InPanelOrder() const {
    std::vector<PanelFault> faults;
    for (PanelFault fault : AllPanelFaults())
        if (Has(fault))
            faults.push_back(fault);
    return faults;
}

const std::vector<PanelFault>& AllPanelFaults() {
    // Built once, on the first call; the reference returned stays valid until the program ends.
    static const std::vector<PanelFault> faults = [] {
        std::vector<PanelFault> all;
        for (const NamedFault& named : kNames)
            all.push_back(named.fault);
        return all;
    }();
    return faults;
}

const char* PanelFaultName(PanelFault fault) {
    for (const NamedFault& named : kNames)
        if (named.fault == fault)
            return named.name;
    // Reached only for a value that has no entry in the table.
    return "";
}

PanelFaults ParsePanelFaults(const std::string& list) {
    PanelFaults faults;
    std::size_t start = 0;
    while (true) {
        // Without a further comma find gives npos, which min turns into the list's size; that
        // marks the last entry.
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string given = list.substr(start, end - start);
        const std::string name = Lower(given);
        const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const NamedFault& named) { return name == named.name; });
        // The message quotes the entry as it was typed, not its lower-case form. Spaces are not
        // trimmed, so " bytes" is unknown.
        if (found == std::end(kNames))
            throw std::invalid_argument((name.empty() ? std::string("an empty panel fault")
                                                      : "unknown panel fault '" + given + "'") +
                                        " (" + EveryName() + ")");
        faults.Add(found->fault);
        // A trailing comma is an error, not an end: for "bytes," the first end is 5, start becomes
        // 6, and the next entry is empty and throws.
        if (end == list.size())
            return faults;
        start = end + 1;
    }
}

std::string PanelFaultList(const PanelFaults& faults) {
    std::string list;
    for (PanelFault fault : faults.InPanelOrder())
        list += (list.empty() ? "" : ",") + std::string(PanelFaultName(fault));
    return list;
}

std::string PanelFaultRefusal(PanelFormat format, PanelFault fault) {
    const PanelFormatInfo& info = InfoOf(format);
    const bool rgb444 = format == PanelFormat::Rgb444;
    switch (fault) {
    case PanelFault::Bytes:
        // rgb444 passes whatever its wordBits, because the swap works on consecutive bytes and so
        // also applies to mode 2, where two pixels share three bytes.
        if (rgb444 || info.wordBits == 16)
            return "";
        return CannotHappen(fault, format) + "it swaps the two bytes of a 16-bit pixel, and " + info.name +
               " pixels are " + std::to_string(info.wordBits) + (info.wordBits == 1 ? " bit" : " bits");
    case PanelFault::Nibbles:
    case PanelFault::Pairs:
        if (rgb444)
            return "";
        return CannotHappen(fault, format) + "it comes of the 12-bit rgb444 packing only";
    case PanelFault::RedBlue:
        // Grey is tested before the channel widths so that a grey format is refused for having no
        // colour, not for a difference in widths.
        if (info.grey)
            return CannotHappen(fault, format) + "it shows grey only, no red or blue";
        if (info.channel[0].bits != info.channel[2].bits)
            return CannotHappen(fault, format) + "its red and blue differ in width (" +
                   std::to_string(info.channel[0].bits) + " and " + std::to_string(info.channel[2].bits) +
                   " bits), so a BGR panel reads another format";
        return "";
    case PanelFault::Inverted:
    case PanelFault::Mirrored:
    case PanelFault::UpsideDown:
        return "";
    }
    // Only a value outside the enumerators gets here, and it counts as possible.
    return "";
}

std::vector<PanelFault> FaultsPossibleOn(PanelFormat format) {
    std::vector<PanelFault> faults;
    for (PanelFault fault : AllPanelFaults())
        if (PanelFaultRefusal(format, fault).empty())
            faults.push_back(fault);
    return faults;
}

void CheckFaultsPossible(PanelFormat format, const PanelFaults& faults) {
    // With several impossible faults the one earliest in the panel's order is reported, whatever
    // order they were added in.
    for (PanelFault fault : faults.InPanelOrder()) {
        const std::string refusal = PanelFaultRefusal(format, fault);
        if (!refusal.empty())
            throw std::invalid_argument(refusal);
    }
}

ZlvBytes SwapBytePairs(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::Bytes); }
ZlvBytes SwapNibbles(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::Nibbles); }
ZlvBytes SwapPixelPairs(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::Pairs); }
ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::RedBlue); }
ZlvBytes InvertColours(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::Inverted); }
ZlvBytes MirrorScan(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::Mirrored); }
ZlvBytes UpsideDownScan(const ZlvBytes& zlv) { return ApplyPanelFault(zlv, PanelFault::UpsideDown); }

// The three-argument call inside picks the raw-data overload, so this does not call itself.
ZlvBytes ApplyPanelFault(const ZlvBytes& zlv, PanelFault fault) {
    return WithZlvRows(zlv, [&](const PanelData& rows, const PanelLayout& layout) {
        return ApplyPanelFault(rows, layout, fault);
    });
}

ZlvBytes AsReadByPanel(const ZlvBytes& zlv, const PanelFaults& faults) {
    return WithZlvRows(zlv, [&](const PanelData& rows, const PanelLayout& layout) {
        return AsReadByPanel(rows, layout, faults);
    });
}

// The faults change only the rows, so the bytes as read still have a valid header and decode like
// any other file.
Picture ShownByPanel(const ZlvBytes& zlv, const PanelFaults& faults) {
    const ZlvBytes read = AsReadByPanel(zlv, faults);
    return DecodeLcdBitmap(read.data(), read.size());
}

// The reverse order matters where faults don't commute. For a mode-4 pixel 01 23 and a panel with
// nibbles and red-blue, red-blue goes first and gives 03 21, then nibbles gives 30 12. The panel
// swaps the nibbles back to 03 21, then red and blue back to 01 23. The other order would store 12
// 30, which that panel reads as 23 01.
ZlvBytes CompensatePanelFaults(const ZlvBytes& zlv, const PanelFaults& faults) {
    return WithZlvRows(zlv, [&](const PanelData& rows, const PanelLayout& layout) {
        return CompensatePanelFaults(rows, layout, faults);
    });
}

}  // namespace zelvane
