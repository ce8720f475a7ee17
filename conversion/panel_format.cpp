/*
 * Turns pictures into the raw bytes of a panel format and reads such bytes back, with one constant
 * table driving the arithmetic. Packing runs from PackPanelPicture through a loop for each
 * packing, which makes a pixel's word and puts it in place. Reading checks the data's length,
 * takes the words out with UnpackPanelWords and turns them into colours with ShownColour. The
 * StreamBit and PageByte helpers give a pixel's place in both directions, except that EncodeLcdRow
 * writes the rgb444 rows. ReduceToPanelFormat is a step of its own to run before packing, since
 * PixelWord only drops low bits.
 */
#include "panel_format.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zelvane {

namespace {

constexpr PixelPacking kRowBits = PixelPacking::RowBits;

// Each channel is {bits, shift}. Shifts of 18, 10 and 2 put rgb666's 6-bit channels at the top of
// the three bytes of its word, so the two low bits of each byte stay 0.
const std::vector<PanelFormatInfo> kFormats = {
    {PanelFormat::Rgb565, "rgb565", false, {{5, 11}, {6, 5}, {5, 0}}, 16, kRowBits},
    {PanelFormat::Rgb666, "rgb666", false, {{6, 18}, {6, 10}, {6, 2}}, 24, kRowBits},
    {PanelFormat::Rgb888, "rgb888", false, {{8, 16}, {8, 8}, {8, 0}}, 24, kRowBits},
    {PanelFormat::Rgb332, "rgb332", false, {{3, 5}, {3, 2}, {2, 0}}, 8, kRowBits},
    {PanelFormat::Rgb444, "rgb444", false, {{4, 8}, {4, 4}, {4, 0}}, 12, PixelPacking::ZlvRows},
    {PanelFormat::Gray4, "gray4", true, {{4, 0}, {}, {}}, 4, kRowBits},
    {PanelFormat::Mono, "mono", true, {{1, 0}, {}, {}}, 1, kRowBits},
    {PanelFormat::MonoPages, "mono-pages", true, {{1, 0}, {}, {}}, 1, PixelPacking::Pages},
};

// `bits` must stay below 32, since a shift by the full width is undefined; the table's widest
// channel has 8. An unused channel of 0 bits gives 0.
std::uint32_t Mask(unsigned bits) { return (1u << bits) - 1; }

// The weights add up to 256, so white gives 255 and the result fits a byte. A grey pixel keeps its
// value, so PixelWord can take the luma again after ReduceToPanelFormat without changing it.
int Luma(Rgb p) { return (77 * p.red + 150 * p.green + 29 * p.blue) >> 8; }

std::uint8_t ChannelOf(Rgb p, int c) { return c == 0 ? p.red : c == 1 ? p.green : p.blue; }

// Bit `at` of a stream read most significant bit first.
std::uint8_t StreamMask(std::size_t at) { return static_cast<std::uint8_t>(0x80u >> (at % 8)); }

// Whole bytes where the word is byte-aligned (rgb565, rgb666, rgb888, rgb332,
// mode 4): the usual case, eight times fewer steps.
void PutBits(std::uint8_t* data, std::size_t at, unsigned count, std::uint32_t value) {
    // High byte first: 0xF81F at bit 16 puts 0xF8 in data[2] and 0x1F in data[3].
    if (at % 8 == 0 && count % 8 == 0) {
        for (unsigned byte = count / 8; byte-- > 0;)
            data[at / 8 + (count / 8 - 1 - byte)] = static_cast<std::uint8_t>(value >> (8 * byte));
        return;
    }
    // Words of 1, 4 or 12 bits. Each bit is set or cleared, never just set, so old data can be
    // overwritten, and neighbours in a shared byte stay: gray4's pixel x = 1 starts at bit 4 and
    // touches only the low nibble.
    for (unsigned i = 0; i < count; ++i, ++at) {
        if (value >> (count - 1 - i) & 1)
            data[at / 8] |= StreamMask(at);
        else
            data[at / 8] &= static_cast<std::uint8_t>(~StreamMask(at));
    }
}

// The inverse of PutBits, with the same two paths: earlier bits move up as later ones arrive, so
// the first bit read ends as the word's highest.
std::uint32_t GetBits(const std::uint8_t* data, std::size_t at, unsigned count) {
    std::uint32_t value = 0;
    if (at % 8 == 0 && count % 8 == 0) {
        for (unsigned byte = 0; byte < count / 8; ++byte)
            value = value << 8 | data[at / 8 + byte];
        return value;
    }
    for (unsigned i = 0; i < count; ++i, ++at)
        value = value << 1 | ((data[at / 8] & StreamMask(at)) != 0 ? 1u : 0u);
    return value;
}

// Where the pixel's bit lies in mono-pages data: its byte, and the bit in it.
std::size_t PageByte(const PanelLayout& layout, std::int32_t x, std::int32_t y) {
    // At width 128, pixel (5, 20) is in page 2, byte 2 * 128 + 5 = 261, and PageMask gives it bit
    // 4, 0x10.
    return static_cast<std::size_t>(y / 8) * layout.width + x;
}
std::uint8_t PageMask(std::int32_t y) { return static_cast<std::uint8_t>(1u << (y % 8)); }

// The first bit of a stored word in a bit-stream packing.
std::size_t StreamBit(const PanelLayout& layout, std::int32_t x, std::int32_t y) {
    // Rows start on whole bytes, so the row offset is counted in bytes before it becomes bits. A
    // mono row 10 pixels wide takes 2 bytes, which puts pixel (3, 1) at bit 16 + 3 = 19.
    return (static_cast<std::size_t>(y) * PanelRowBytes(layout)) * 8 + static_cast<std::size_t>(x) * StoredWordBits(layout);
}

void PackRowBits(const Picture& picture, const PanelLayout& layout, std::vector<std::uint8_t>& data) {
    const PanelFormatInfo& info = InfoOf(layout.format);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            PutBits(data.data(), StreamBit(layout, x, y), info.wordBits, PixelWord(info, row[x]));
    }
}

void PackZlvRows(const Picture& picture, const PanelLayout& layout, std::vector<std::uint8_t>& data) {
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        EncodeLcdRow(picture, y, layout.rgb444Mode, data.data() + static_cast<std::size_t>(y) * PanelRowBytes(layout));
}

// Only sets bits, so it needs the zeroed buffer PackPanelPicture passes; dark pixels and a short
// last page's missing rows are simply left at 0.
void PackPages(const Picture& picture, const PanelLayout& layout, std::vector<std::uint8_t>& data) {
    const PanelFormatInfo& info = InfoOf(layout.format);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const Rgb* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            if (PixelWord(info, row[x]) != 0)
                data[PageByte(layout, x, y)] |= PageMask(y);
    }
}

}  // namespace

const std::vector<PanelFormatInfo>& AllPanelFormats() { return kFormats; }

// The enumerator's value is the index and is not checked, so a new format needs its table entry at
// the same position as its enumerator.
const PanelFormatInfo& InfoOf(PanelFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

const char* PanelFormatName(PanelFormat format) { return InfoOf(format).name; }

std::optional<PanelFormat> PanelFormatNamed(const std::string& name) {
    std::string lower = name;
    // The table's names are all lower case, so only the input is converted. The cast to unsigned
    // char matters because tolower is undefined for other negative values than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const PanelFormatInfo& info : kFormats)
        if (lower == info.name)
            return info.format;
    return std::nullopt;
}

std::string PanelFormatNames() {
    std::string names;
    for (const PanelFormatInfo& info : kFormats)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    return names;
}

void CheckPanelLayout(const PanelLayout& layout) {
    // Negative sides must be refused here, because the size functions cast to std::size_t, where
    // they would become huge.
    const auto inRange = [](std::int32_t side) { return side >= 0 && side <= kMostPanelEdge; };
    if (!inRange(layout.width) || !inRange(layout.height))
        throw std::invalid_argument("panel data of " + std::to_string(layout.width) + " x " +
                                    std::to_string(layout.height) + " pixels: each side is at most " +
                                    std::to_string(kMostPanelEdge));
}

unsigned StoredWordBits(const PanelLayout& layout) {
    if (layout.format == PanelFormat::Rgb444 && layout.rgb444Mode == LcdMode::OnePixelInTwoBytes)
        return 16;
    return InfoOf(layout.format).wordBits;
}

std::size_t PanelRowBytes(const PanelLayout& layout) {
    switch (InfoOf(layout.format).packing) {
    case PixelPacking::ZlvRows: return LcdRowBytes(layout.width, layout.rgb444Mode);
    case PixelPacking::Pages: return static_cast<std::size_t>(layout.width);
    case PixelPacking::RowBits: break;
    }
    // Rounds up to whole bytes: a mono row of 10 pixels takes (10 + 7) / 8 = 2.
    return (static_cast<std::size_t>(layout.width) * StoredWordBits(layout) + 7) / 8;
}

std::int32_t PanelRowCount(const PanelLayout& layout) {
    // A height of 60 needs (60 + 7) / 8 = 8 pages, the last with only 4 rows in use.
    return InfoOf(layout.format).packing == PixelPacking::Pages ? (layout.height + 7) / 8 : layout.height;
}

std::size_t PanelDataBytes(const PanelLayout& layout) {
    CheckPanelLayout(layout);
    return PanelRowBytes(layout) * static_cast<std::size_t>(PanelRowCount(layout));
}

void CheckPanelData(const std::vector<std::uint8_t>& data, const PanelLayout& layout) {
    if (data.size() != PanelDataBytes(layout))
        throw std::invalid_argument(std::string(PanelFormatName(layout.format)) + " data of " +
                                    std::to_string(data.size()) + " bytes for " + std::to_string(layout.width) + " x " +
                                    std::to_string(layout.height) + " pixels, which take " +
                                    std::to_string(PanelDataBytes(layout)));
}

std::int32_t StoredWidth(const PanelLayout& layout) {
    if (layout.format == PanelFormat::Rgb444 && layout.rgb444Mode == LcdMode::TwoPixelsInThreeBytes)
        return layout.width & ~1;
    return layout.width;
}

ChannelLevels ChannelLevelsOf(PanelFormat format) {
    const PanelFormatInfo& info = InfoOf(format);
    ChannelLevels levels;
    // rgb565 gives 31, 63, 31 and gray4 gives 15 three times, because a grey format's other
    // channels have 0 bits and would give 0.
    for (int c = 0; c < 3; ++c)
        levels.top[c] = static_cast<int>(Mask(info.channel[info.grey ? 0 : c].bits));
    return levels;
}

std::uint32_t PixelWord(const PanelFormatInfo& info, Rgb pixel) {
    // For mono the shift is 7, so a luma of 128 gives 1 and 127 gives 0; for gray4 a luma of 200
    // gives 12.
    if (info.grey)
        return static_cast<std::uint32_t>(Luma(pixel)) >> (8 - info.channel[0].bits);
    std::uint32_t word = 0;
    // In rgb565 the colour (255, 128, 0) becomes 31 << 11 | 32 << 5 | 0 = 0xFC00.
    for (int c = 0; c < 3; ++c)
        word |= static_cast<std::uint32_t>(ChannelOf(pixel, c) >> (8 - info.channel[c].bits)) << info.channel[c].shift;
    return word;
}

// The shift binds tighter than the mask, so each field is moved down and then cut out, and bits
// outside the fields, such as rgb444 mode 4's unused nibble, have no effect. In rgb565, 0xFC00
// yields level 31 of 31, 32 of 63 and 0 of 31.
Rgb ShownColour(const PanelFormatInfo& info, std::uint32_t word) {
    std::uint8_t value[3];
    for (int c = 0; c < 3; ++c) {
        const ChannelField field = info.channel[info.grey ? 0 : c];
        const auto top = static_cast<int>(Mask(field.bits));
        value[c] = static_cast<std::uint8_t>(LevelValue(static_cast<int>(word >> field.shift & Mask(field.bits)), top));
    }
    return {value[0], value[1], value[2]};
}

void ReduceToPanelFormat(Picture& picture, PanelFormat format, LevelRounding rounding, DitherMethod dither) {
    // The luma has to come before the levels are chosen; otherwise the three channels would be
    // rounded apart and the packer would take the luma of the rounded colours.
    if (InfoOf(format).grey)
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            Rgb* row = picture.Row(y);
            for (std::int32_t x = 0; x < picture.Width(); ++x) {
                const auto luma = static_cast<std::uint8_t>(Luma(row[x]));
                row[x] = {luma, luma, luma};
            }
        }
    // A dither replaces the rounding, so `rounding` counts only with DitherMethod::None.
    if (dither != DitherMethod::None)
        DitherToLevels(picture, dither, ChannelLevelsOf(format));
    else
        RoundToLevels(picture, rounding, ChannelLevelsOf(format));
}

std::vector<std::uint8_t> PackPanelPicture(const Picture& picture, PanelFormat format, LcdMode rgb444Mode) {
    const PanelLayout layout{format, picture.Width(), picture.Height(), rgb444Mode};
    // PanelDataBytes throws for an oversized picture before anything is allocated. The zero fill
    // supplies row padding and the unset bits PackPages relies on.
    std::vector<std::uint8_t> data(PanelDataBytes(layout), 0);
    switch (InfoOf(format).packing) {
    case PixelPacking::RowBits: PackRowBits(picture, layout, data); break;
    case PixelPacking::ZlvRows: PackZlvRows(picture, layout, data); break;
    case PixelPacking::Pages: PackPages(picture, layout, data); break;
    }
    return data;
}

PanelWords UnpackPanelWords(const std::vector<std::uint8_t>& data, const PanelLayout& layout) {
    // Must come first: the reads below index the data without checks.
    CheckPanelData(data, layout);
    // The words use the stored width, but the offsets below use the layout's full row length, so
    // the trailing byte of an odd rgb444 mode 2 row is stepped over.
    PanelWords words{StoredWidth(layout), layout.height, {}};
    words.words.resize(static_cast<std::size_t>(words.width) * static_cast<std::size_t>(words.height));
    const bool pages = InfoOf(layout.format).packing == PixelPacking::Pages;
    for (std::int32_t y = 0; y < words.height; ++y)
        for (std::int32_t x = 0; x < words.width; ++x)
            words.At(x, y) = pages ? (data[PageByte(layout, x, y)] & PageMask(y)) != 0
                                   : GetBits(data.data(), StreamBit(layout, x, y), StoredWordBits(layout));
    return words;
}

void RepackPanelWords(const PanelWords& words, std::vector<std::uint8_t>& data, const PanelLayout& layout) {
    // Pages need the clearing branch as well, because `data` holds earlier bits and a word may
    // have gone from 1 to 0.
    const bool pages = InfoOf(layout.format).packing == PixelPacking::Pages;
    for (std::int32_t y = 0; y < words.height; ++y)
        for (std::int32_t x = 0; x < words.width; ++x) {
            const std::uint32_t word = words.words[static_cast<std::size_t>(y) * words.width + x];
            if (!pages)
                PutBits(data.data(), StreamBit(layout, x, y), StoredWordBits(layout), word);
            else if (word != 0)
                data[PageByte(layout, x, y)] |= PageMask(y);
            else
                data[PageByte(layout, x, y)] &= static_cast<std::uint8_t>(~PageMask(y));
        }
}

Picture ShownByPanelData(const std::vector<std::uint8_t>& data, const PanelLayout& layout) {
    const PanelWords words = UnpackPanelWords(data, layout);
    const PanelFormatInfo& info = InfoOf(layout.format);
    Picture shown(layout.width, layout.height);
    // Runs over the stored columns only; a column not stored keeps the colour a new Picture starts
    // with.
    for (std::int32_t y = 0; y < words.height; ++y)
        for (std::int32_t x = 0; x < words.width; ++x)
            shown.SetPixel(x, y, ShownColour(info, words.words[static_cast<std::size_t>(y) * words.width + x]));
    return shown;
}

}  // namespace zelvane
