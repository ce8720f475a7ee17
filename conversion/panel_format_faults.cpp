#include "panel_format_faults.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "lcd_bitmap_reader.h"

namespace zelvane {

namespace {

struct NamedFault {
    FormatFault fault;
    const char* name;
};
constexpr NamedFault kNames[] = {
    {FormatFault::Bytes, "bytes"},         {FormatFault::Nibbles, "nibbles"},   {FormatFault::Pairs, "pairs"},
    {FormatFault::RedBlue, "red-blue"},    {FormatFault::Inverted, "inverted"}, {FormatFault::Mirrored, "mirrored"},
    {FormatFault::UpsideDown, "upside-down"},
};

std::string Lower(std::string text) {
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

std::uint32_t FieldMask(ChannelField field) { return ((1u << field.bits) - 1) << field.shift; }

std::uint32_t ColourBits(const PanelFormatInfo& info) {
    return FieldMask(info.channel[0]) | FieldMask(info.channel[1]) | FieldMask(info.channel[2]);
}

// The layout's data with the stored words changed by `change`, every other bit kept.
template <typename Change>
PanelData WithWords(const PanelData& data, const PanelLayout& layout, Change change) {
    PanelWords words = UnpackPanelWords(data, layout);
    change(words);
    PanelData out = data;
    RepackPanelWords(words, out, layout);
    return out;
}

PanelData SwapBytePairs(const PanelData& data) {
    PanelData out = data;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

PanelData SwapNibbles(const PanelData& data) {
    PanelData out = data;
    for (std::uint8_t& byte : out)
        byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
    return out;
}

PanelData SwapPixelPairs(const PanelData& data, const PanelLayout& layout) {
    return WithWords(data, layout, [](PanelWords& words) {
        for (std::int32_t y = 0; y < words.height; ++y)
            for (std::int32_t x = 0; x + 1 < words.width; x += 2)
                std::swap(words.At(x, y), words.At(x + 1, y));
    });
}

PanelData SwapRedAndBlue(const PanelData& data, const PanelLayout& layout) {
    const PanelFormatInfo& info = InfoOf(layout.format);
    const ChannelField red = info.channel[0], blue = info.channel[2];
    const std::uint32_t keep = ~(FieldMask(red) | FieldMask(blue));
    return WithWords(data, layout, [&](PanelWords& words) {
        for (std::uint32_t& word : words.words)
            word = (word & keep) | (word >> red.shift & ((1u << red.bits) - 1)) << blue.shift |
                   (word >> blue.shift & ((1u << blue.bits) - 1)) << red.shift;
    });
}

PanelData InvertColours(const PanelData& data, const PanelLayout& layout) {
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

PanelData MirrorScan(const PanelData& data, const PanelLayout& layout) {
    return WithWords(data, layout, [](PanelWords& words) {
        for (std::int32_t y = 0; y < words.height; ++y)
            std::reverse(RowStart(words, y), RowStart(words, y) + words.width);
    });
}

// Whole rows of bytes, padding with them; mono-pages' pixel rows.
PanelData UpsideDownScan(const PanelData& data, const PanelLayout& layout) {
    if (InfoOf(layout.format).packing == PixelPacking::Pages)
        return WithWords(data, layout, [](PanelWords& words) {
            for (std::int32_t y = 0; y < words.height / 2; ++y)
                std::swap_ranges(RowStart(words, y), RowStart(words, y) + words.width,
                                 RowStart(words, words.height - 1 - y));
        });
    const std::size_t rowBytes = PanelRowBytes(layout);
    PanelData out = data;
    for (std::int32_t y = 0; y < layout.height; ++y)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>((layout.height - 1 - y) * rowBytes), rowBytes,
                    out.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    return out;
}

constexpr std::size_t kZlvHeaderBytes = 3;

// The .zlv's rows changed by `change` (data, layout), its header kept.
template <typename Change>
std::vector<std::uint8_t> WithZlvRows(const std::vector<std::uint8_t>& zlv, Change change) {
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const PanelLayout layout{PanelFormat::Rgb444, info.width, info.height, info.mode};
    const PanelData rows(zlv.begin() + kZlvHeaderBytes, zlv.end());
    PanelData out(zlv.begin(), zlv.begin() + kZlvHeaderBytes);
    const PanelData changed = change(rows, layout);
    out.insert(out.end(), changed.begin(), changed.end());
    return out;
}

std::string CannotHappen(FormatFault fault, PanelFormat format) {
    return "'" + std::string(FormatFaultName(fault)) + "' cannot happen to a " + PanelFormatName(format) + " panel: ";
}

}  // namespace

FormatFaults::FormatFaults(std::initializer_list<FormatFault> faults) {
    for (FormatFault fault : faults)
        Add(fault);
}

std::vector<FormatFault> FormatFaults::InPanelOrder() const {
    std::vector<FormatFault> faults;
    for (FormatFault fault : AllFormatFaults())
        if (Has(fault))
            faults.push_back(fault);
    return faults;
}

const std::vector<FormatFault>& AllFormatFaults() {
    static const std::vector<FormatFault> faults = [] {
        std::vector<FormatFault> all;
        for (const NamedFault& named : kNames)
            all.push_back(named.fault);
        return all;
    }();
    return faults;
}

const char* FormatFaultName(FormatFault fault) {
    for (const NamedFault& named : kNames)
        if (named.fault == fault)
            return named.name;
    return "";
}

FormatFaults ParseFormatFaults(const std::string& list) {
    FormatFaults faults;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string given = list.substr(start, end - start);
        const std::string name = Lower(given);
        const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const NamedFault& named) { return name == named.name; });
        if (found == std::end(kNames))
            throw std::invalid_argument((name.empty() ? std::string("an empty panel fault")
                                                      : "unknown panel fault '" + given + "'") +
                                        " (" + EveryName() + ")");
        faults.Add(found->fault);
        if (end == list.size())
            return faults;
        start = end + 1;
    }
}

std::string FormatFaultList(const FormatFaults& faults) {
    std::string list;
    for (FormatFault fault : faults.InPanelOrder())
        list += (list.empty() ? "" : ",") + std::string(FormatFaultName(fault));
    return list;
}

std::string FormatFaultRefusal(PanelFormat format, FormatFault fault) {
    const PanelFormatInfo& info = InfoOf(format);
    const bool rgb444 = format == PanelFormat::Rgb444;
    switch (fault) {
    case FormatFault::Bytes:
        if (rgb444 || info.wordBits == 16)
            return "";
        return CannotHappen(fault, format) + "it swaps the two bytes of a 16-bit pixel, and " + info.name +
               " pixels are " + std::to_string(info.wordBits) + (info.wordBits == 1 ? " bit" : " bits");
    case FormatFault::Nibbles:
    case FormatFault::Pairs:
        if (rgb444)
            return "";
        return CannotHappen(fault, format) + "it comes of the 12-bit rgb444 packing only";
    case FormatFault::RedBlue:
        if (info.grey)
            return CannotHappen(fault, format) + "it shows grey only, no red or blue";
        if (info.channel[0].bits != info.channel[2].bits)
            return CannotHappen(fault, format) + "its red and blue differ in width (" +
                   std::to_string(info.channel[0].bits) + " and " + std::to_string(info.channel[2].bits) +
                   " bits), so a BGR panel reads another format";
        return "";
    case FormatFault::Inverted:
    case FormatFault::Mirrored:
    case FormatFault::UpsideDown:
        return "";
    }
    return "";
}

std::vector<FormatFault> FaultsPossibleOn(PanelFormat format) {
    std::vector<FormatFault> faults;
    for (FormatFault fault : AllFormatFaults())
        if (FormatFaultRefusal(format, fault).empty())
            faults.push_back(fault);
    return faults;
}

void CheckFaultsPossible(PanelFormat format, const FormatFaults& faults) {
    for (FormatFault fault : faults.InPanelOrder()) {
        const std::string refusal = FormatFaultRefusal(format, fault);
        if (!refusal.empty())
            throw std::invalid_argument(refusal);
    }
}

PanelData ApplyFormatFault(const PanelData& data, const PanelLayout& layout, FormatFault fault) {
    CheckFaultsPossible(layout.format, {fault});
    CheckPanelData(data, layout);
    switch (fault) {
    case FormatFault::Bytes: return SwapBytePairs(data);
    case FormatFault::Nibbles: return SwapNibbles(data);
    case FormatFault::Pairs: return SwapPixelPairs(data, layout);
    case FormatFault::RedBlue: return SwapRedAndBlue(data, layout);
    case FormatFault::Inverted: return InvertColours(data, layout);
    case FormatFault::Mirrored: return MirrorScan(data, layout);
    case FormatFault::UpsideDown: return UpsideDownScan(data, layout);
    }
    return data;
}

PanelData AsReadByFaultyPanel(const PanelData& data, const PanelLayout& layout, const FormatFaults& faults) {
    CheckFaultsPossible(layout.format, faults);
    PanelData bytes = data;
    for (FormatFault fault : faults.InPanelOrder())
        bytes = ApplyFormatFault(bytes, layout, fault);
    return bytes;
}

PanelData CompensateFormatFaults(const PanelData& data, const PanelLayout& layout, const FormatFaults& faults) {
    CheckFaultsPossible(layout.format, faults);
    PanelData bytes = data;
    const std::vector<FormatFault> order = faults.InPanelOrder();
    for (auto fault = order.rbegin(); fault != order.rend(); ++fault)
        bytes = ApplyFormatFault(bytes, layout, *fault);
    return bytes;
}

std::vector<std::uint8_t> AsReadByFaultyZlvPanel(const std::vector<std::uint8_t>& zlv, const FormatFaults& faults) {
    return WithZlvRows(zlv, [&](const PanelData& rows, const PanelLayout& layout) {
        return AsReadByFaultyPanel(rows, layout, faults);
    });
}

std::vector<std::uint8_t> CompensateZlvFormatFaults(const std::vector<std::uint8_t>& zlv, const FormatFaults& faults) {
    return WithZlvRows(zlv, [&](const PanelData& rows, const PanelLayout& layout) {
        return CompensateFormatFaults(rows, layout, faults);
    });
}

}  // namespace zelvane
