/*
 * Changes a panel's raw data the way a given fault does, and chains several faults in either
 * direction. ApplyPanelFault checks the fault and the data, then picks one helper: some move bytes
 * directly, the others go through WithWords, which unpacks the pixels' words, changes them and
 * writes them back. AsReadByPanel follows the panel's order and CompensatePanelFaults the reverse,
 * which works because each change is its own inverse. The caller's data is never altered, as each
 * step returns a new vector.
 */
#include "panel_format_faults.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zelvane {

namespace {

std::uint32_t FieldMask(ChannelField field) { return ((1u << field.bits) - 1) << field.shift; }

// Unused channels of 0 bits add nothing, so mono gives 1 and gray4 0xF, while rgb666 gives
// 0xFCFCFC, without its padding bits.
std::uint32_t ColourBits(const PanelFormatInfo& info) {
    return FieldMask(info.channel[0]) | FieldMask(info.channel[1]) | FieldMask(info.channel[2]);
}

// The layout's data with the stored words changed by `change`, every other bit kept.
template <typename Change>
PanelData WithWords(const PanelData& data, const PanelLayout& layout, Change change) {
    // `change` may alter or move words but must keep their number and the width and height.
    // Writing back onto a copy of the data, not onto zeros, is what keeps the padding.
    PanelWords words = UnpackPanelWords(data, layout);
    change(words);
    PanelData out = data;
    RepackPanelWords(words, out, layout);
    return out;
}

PanelData SwapBytePairsInData(const PanelData& data) {
    PanelData out = data;
    // Pairs are counted from the start of the data, not of each row, so rows of an odd length
    // share a pair. Testing i + 1 leaves an odd last byte alone and copes with empty data.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

PanelData SwapNibblesInData(const PanelData& data) {
    PanelData out = data;
    for (std::uint8_t& byte : out)
        byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
    return out;
}

PanelData SwapPixelPairsInData(const PanelData& data, const PanelLayout& layout) {
    return WithWords(data, layout, [](PanelWords& words) {
        // Pairs start afresh in each row, and an odd last pixel stays where it is.
        for (std::int32_t y = 0; y < words.height; ++y)
            for (std::int32_t x = 0; x + 1 < words.width; x += 2)
                std::swap(words.At(x, y), words.At(x + 1, y));
    });
}

PanelData SwapRedAndBlueInData(const PanelData& data, const PanelLayout& layout) {
    const PanelFormatInfo& info = InfoOf(layout.format);
    const ChannelField red = info.channel[0], blue = info.channel[2];
    // Green and padding bits pass through `keep`. The exchange relies on red and blue being
    // equally wide, as in rgb565, where pure red 0xF800 becomes pure blue 0x001F.
    const std::uint32_t keep = ~(FieldMask(red) | FieldMask(blue));
    return WithWords(data, layout, [&](PanelWords& words) {
        for (std::uint32_t& word : words.words)
            word = (word & keep) | (word >> red.shift & ((1u << red.bits) - 1)) << blue.shift |
                   (word >> blue.shift & ((1u << blue.bits) - 1)) << red.shift;
    });
}

PanelData InvertColoursInData(const PanelData& data, const PanelLayout& layout) {
    const std::uint32_t colour = ColourBits(InfoOf(layout.format));
    return WithWords(data, layout, [&](PanelWords& words) {
        for (std::uint32_t& word : words.words)
            word ^= colour;
    });
}

// The first word of row y.
std::vector<std::uint32_t>::iterator RowStart(PanelWords& words, std::int32_t y) {
    return words.words.begin() + static_cast<std::ptrdiff_t>(y) * words.width;
}

PanelData MirrorScanInData(const PanelData& data, const PanelLayout& layout) {
    return WithWords(data, layout, [](PanelWords& words) {
        // Only stored pixels move: an rgb444 mode 2 row of width 5 stores 4, so x = 0 goes to x =
        // 3 and the closing 0 byte stays last.
        for (std::int32_t y = 0; y < words.height; ++y)
            std::reverse(RowStart(words, y), RowStart(words, y) + words.width);
    });
}

// Whole rows of bytes, padding with them; mono-pages' pixel rows.
PanelData UpsideDownScanInData(const PanelData& data, const PanelLayout& layout) {
    // A page's byte holds eight rows, so moving whole bytes would leave the rows within each page
    // in their old order.
    if (InfoOf(layout.format).packing == PixelPacking::Pages)
        return WithWords(data, layout, [](PanelWords& words) {
            // Stops halfway, or the rows would be swapped back; with a height of 5, rows 0 and 4
            // and rows 1 and 3 change places and row 2 stays.
            for (std::int32_t y = 0; y < words.height / 2; ++y)
                std::swap_ranges(RowStart(words, y), RowStart(words, y) + words.width,
                                 RowStart(words, words.height - 1 - y));
        });
    const std::size_t rowBytes = PanelRowBytes(layout);
    PanelData out = data;
    // Reads from `data` and writes to `out`, so no row is overwritten before it is copied.
    for (std::int32_t y = 0; y < layout.height; ++y)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>((layout.height - 1 - y) * rowBytes), rowBytes,
                    out.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    return out;
}

}  // namespace

PanelData ApplyPanelFault(const PanelData& data, const PanelLayout& layout, PanelFault fault) {
    // A fault the format cannot have is reported before a wrong data length.
    CheckFaultsPossible(layout.format, {fault});
    CheckPanelData(data, layout);
    switch (fault) {
    case PanelFault::Bytes: return SwapBytePairsInData(data);
    case PanelFault::Nibbles: return SwapNibblesInData(data);
    case PanelFault::Pairs: return SwapPixelPairsInData(data, layout);
    case PanelFault::RedBlue: return SwapRedAndBlueInData(data, layout);
    case PanelFault::Inverted: return InvertColoursInData(data, layout);
    case PanelFault::Mirrored: return MirrorScanInData(data, layout);
    case PanelFault::UpsideDown: return UpsideDownScanInData(data, layout);
    }
    return data;
}

PanelData AsReadByPanel(const PanelData& data, const PanelLayout& layout, const PanelFaults& faults) {
    CheckFaultsPossible(layout.format, faults);
    PanelData bytes = data;
    for (PanelFault fault : faults.InPanelOrder())
        bytes = ApplyPanelFault(bytes, layout, fault);
    return bytes;
}

PanelData CompensatePanelFaults(const PanelData& data, const PanelLayout& layout, const PanelFaults& faults) {
    CheckFaultsPossible(layout.format, faults);
    PanelData bytes = data;
    const std::vector<PanelFault> order = faults.InPanelOrder();
    // If the panel applies A and then B, this returns A(B(x)): the panel's A leaves B(x), and its
    // B leaves x.
    for (auto fault = order.rbegin(); fault != order.rend(); ++fault)
        bytes = ApplyPanelFault(bytes, layout, *fault);
    return bytes;
}

}  // namespace zelvane
