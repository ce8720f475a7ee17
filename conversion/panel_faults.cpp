/*
 * Rearranges the pixel data of a .zlv file the way a wrongly set up panel would, and prepares data
 * that such a panel shows correctly. Faults on bytes work straight on the data after the header,
 * faults on pixels go through WithEachRow, which unpacks, changes and repacks each row, and the
 * upside-down scan copies whole rows. Each transformation first has LayoutOf check the file and
 * returns a changed copy. AsReadByPanel runs the faults in the order of kNames and
 * CompensatePanelFaults in the reverse order.
 */
#include "panel_faults.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"

namespace zelvane {

namespace {

constexpr std::size_t kHeaderBytes = 3;

// What the row helpers need to find and unpack a row. When mode4 is false the file is in mode 2,
// as ReadLcdBitmapInfo lets no other mode through.
struct Layout {
    LcdBitmapInfo info;
    std::size_t rowBytes = 0;
    bool mode4 = false;
};

// Doubles as the validity check: ReadLcdBitmapInfo throws for a malformed file, so some callers
// use this call for that alone and drop the result.
Layout LayoutOf(const ZlvBytes& zlv) {
    Layout layout;
    layout.info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    layout.rowBytes = LcdRowBytes(layout.info.width, layout.info.mode);
    layout.mode4 = layout.info.mode == LcdMode::OnePixelInTwoBytes;
    return layout;
}

// Points into zlv's own buffer, so it holds only while the vector is not resized; y must be below
// the height.
std::uint8_t* RowOf(ZlvBytes& zlv, const Layout& layout, std::int32_t y) {
    return zlv.data() + kHeaderBytes + static_cast<std::size_t>(y) * layout.rowBytes;
}

// A row's stored pixels as values 0xRGB, and back: mode 4's whole 16-bit
// words (their unused top nibble moves with the pixel), mode 2's 12 bits.
// Mode 2 stores an even count: an odd width's last column is not in the file.
std::vector<unsigned> UnpackRow(const std::uint8_t* row, const Layout& layout) {
    std::vector<unsigned> pixels;
    if (layout.mode4) {
        for (std::int32_t x = 0; x < layout.info.width; ++x)
            pixels.push_back(static_cast<unsigned>(row[2 * x]) << 8 | row[2 * x + 1]);
        return pixels;
    }
    for (std::int32_t k = 0; 2 * k + 1 < layout.info.width; ++k) {
        const std::uint8_t* p = row + 3 * k;
        // Joins the three bytes into 24 bits with the first pixel on top: 0x12 0x34 0x56 gives
        // 0x123 and 0x456.
        const unsigned bits = static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
        pixels.push_back(bits >> 12);
        pixels.push_back(bits & 0xFFF);
    }
    return pixels;
}

// Expects as many pixels as UnpackRow gave for this row. In mode 2 a row of width 5 has four
// pixels, which fill bytes 0 to 5; byte 6 is not written and keeps its value.
void PackRow(const std::vector<unsigned>& pixels, std::uint8_t* row, const Layout& layout) {
    if (layout.mode4) {
        for (std::size_t x = 0; x < pixels.size(); ++x) {
            row[2 * x] = static_cast<std::uint8_t>(pixels[x] >> 8);
            row[2 * x + 1] = static_cast<std::uint8_t>(pixels[x]);
        }
        return;
    }
    for (std::size_t k = 0; 2 * k + 1 < pixels.size(); ++k) {
        // Each value must fit in 12 bits here, or the second pixel would spill into the first.
        const unsigned bits = pixels[2 * k] << 12 | pixels[2 * k + 1];
        row[3 * k] = static_cast<std::uint8_t>(bits >> 16);
        row[3 * k + 1] = static_cast<std::uint8_t>(bits >> 8);
        row[3 * k + 2] = static_cast<std::uint8_t>(bits);
    }
}

// Each row's stored pixels changed by `change`, the rest of the bytes kept.
template <typename Change>
ZlvBytes WithEachRow(const ZlvBytes& zlv, Change change) {
    // The change gets the pixels by reference and may reorder or alter them, but must keep their
    // number: extra ones would be written past the end of the row.
    const Layout layout = LayoutOf(zlv);
    ZlvBytes out = zlv;
    for (std::int32_t y = 0; y < layout.info.height; ++y) {
        std::uint8_t* row = RowOf(out, layout, y);
        std::vector<unsigned> pixels = UnpackRow(row, layout);
        change(pixels);
        PackRow(pixels, row, layout);
    }
    return out;
}

struct NamedFault {
    PanelFault fault;
    const char* name;
};
// The one table behind both names and order. AllPanelFaults copies its order from here and
// InPanelOrder follows that, so moving an entry changes the order in which faults are applied.
constexpr NamedFault kNames[] = {
    {PanelFault::Bytes, "bytes"},       {PanelFault::Nibbles, "nibbles"},   {PanelFault::Pairs, "pairs"},
    {PanelFault::RedBlue, "red-blue"}, {PanelFault::Mirrored, "mirrored"}, {PanelFault::UpsideDown, "upside-down"},
};

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char can hold; hence the cast
    // to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string EveryName() {
    std::string names;
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        names += std::string(i == 0 ? "" : i + 1 == std::size(kNames) ? " or " : ", ") + kNames[i].name;
    return names;
}

}  // namespace

PanelFaults::PanelFaults(std::initializer_list<PanelFault> faults) {
    for (PanelFault fault : faults)
        Add(fault);
}

// Walks the full ordered list and keeps what is held, so the order of adding has no effect:
// {Mirrored, Bytes} gives Bytes, Mirrored.
std::vector<PanelFault> PanelFaults::InPanelOrder() const {
    std::vector<PanelFault> faults;
    for (PanelFault fault : AllPanelFaults())
        if (Has(fault))
            faults.push_back(fault);
    return faults;
}

const std::vector<PanelFault>& AllPanelFaults() {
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
    return "";
}

// Entries are not trimmed, so "bytes, nibbles" fails on " nibbles". An empty list counts as one
// empty entry and throws, so PanelFaultList's text for no faults does not parse back.
PanelFaults ParsePanelFaults(const std::string& list) {
    PanelFaults faults;
    std::size_t start = 0;
    while (true) {
        // find gives npos, the largest size_t, when no comma is left, and min turns that into the
        // end of the list. After a trailing comma start equals the size, and the empty entry is
        // refused below.
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string name = Lower(list.substr(start, end - start));
        const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const NamedFault& named) { return name == named.name; });
        if (found == std::end(kNames))
            throw std::invalid_argument((name.empty() ? std::string("an empty panel fault")
                                                      : "unknown panel fault '" + list.substr(start, end - start) + "'") +
                                        " (" + EveryName() + ")");
        faults.Add(found->fault);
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

ZlvBytes SwapBytePairs(const ZlvBytes& zlv) {
    LayoutOf(zlv);
    ZlvBytes out = zlv;
    // Pairs are counted from the first byte after the header, not per row. With 3-byte rows the
    // second pair joins the last byte of row 0 to the first of row 1.
    for (std::size_t i = kHeaderBytes; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

ZlvBytes SwapNibbles(const ZlvBytes& zlv) {
    LayoutOf(zlv);
    ZlvBytes out = zlv;
    // Covers every byte after the header, also mode 4's unused nibble and the last byte of an odd
    // mode 2 row. 0x01 0x23 becomes 0x10 0x32.
    for (std::size_t i = kHeaderBytes; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(out[i] << 4 | out[i] >> 4);
    return out;
}

ZlvBytes SwapPixelPairs(const ZlvBytes& zlv) {
    return WithEachRow(zlv, [](std::vector<unsigned>& pixels) {
        for (std::size_t x = 0; x + 1 < pixels.size(); x += 2)
            std::swap(pixels[x], pixels[x + 1]);
    });
}

ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv) {
    return WithEachRow(zlv, [](std::vector<unsigned>& pixels) {
        // The mask 0xF0F0 keeps green and mode 4's unused top nibble in place while the outer two
        // trade: 0x0123 becomes 0x0321.
        for (unsigned& rgb : pixels)
            rgb = (rgb & 0xF0F0) | (rgb & 0x000F) << 8 | (rgb & 0x0F00) >> 8;
    });
}

ZlvBytes MirrorScan(const ZlvBytes& zlv) {
    return WithEachRow(zlv, [](std::vector<unsigned>& pixels) { std::reverse(pixels.begin(), pixels.end()); });
}

ZlvBytes UpsideDownScan(const ZlvBytes& zlv) {
    const Layout layout = LayoutOf(zlv);
    ZlvBytes out = zlv;
    // Reads from zlv and writes to out, so no row is overwritten before it has been copied.
    for (std::int32_t y = 0; y < layout.info.height; ++y)
        std::copy_n(zlv.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + (layout.info.height - 1 - y) * layout.rowBytes),
                    layout.rowBytes, RowOf(out, layout, y));
    return out;
}

ZlvBytes ApplyPanelFault(const ZlvBytes& zlv, PanelFault fault) {
    switch (fault) {
    case PanelFault::Bytes: return SwapBytePairs(zlv);
    case PanelFault::Nibbles: return SwapNibbles(zlv);
    case PanelFault::Pairs: return SwapPixelPairs(zlv);
    case PanelFault::RedBlue: return SwapRedAndBlue(zlv);
    case PanelFault::Mirrored: return MirrorScan(zlv);
    case PanelFault::UpsideDown: return UpsideDownScan(zlv);
    }
    return zlv;
}

ZlvBytes AsReadByPanel(const ZlvBytes& zlv, const PanelFaults& faults) {
    // Without this call a malformed file would pass unnoticed when there are no faults, because
    // then no transformation runs.
    LayoutOf(zlv);
    ZlvBytes bytes = zlv;
    for (PanelFault fault : faults.InPanelOrder())
        bytes = ApplyPanelFault(bytes, fault);
    return bytes;
}

Picture ShownByPanel(const ZlvBytes& zlv, const PanelFaults& faults) {
    const ZlvBytes read = AsReadByPanel(zlv, faults);
    return DecodeLcdBitmap(read.data(), read.size());
}

ZlvBytes CompensatePanelFaults(const ZlvBytes& zlv, const PanelFaults& faults) {
    LayoutOf(zlv);
    ZlvBytes bytes = zlv;
    const std::vector<PanelFault> order = faults.InPanelOrder();
    // For Bytes and Mirrored the data is mirrored first and its bytes swapped last. The panel then
    // swaps the bytes back before it mirrors, so each step meets its own inverse.
    for (auto fault = order.rbegin(); fault != order.rend(); ++fault)
        bytes = ApplyPanelFault(bytes, *fault);
    return bytes;
}

}  // namespace zelvane
