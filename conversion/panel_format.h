#pragma once
// Panel formats: the raw bytes a small panel reads, first byte first, with
// no header. Rows run top to bottom, pixels left to right.
//
// Colour reduction keeps each channel's top bits (c >> (8 - bits)), as the
// .zlv does. The grey formats first take the luma
//   Y = (77 R + 150 G + 29 B) >> 8
// and keep its top bits. R, G, B, Y below are those reduced values; bit 7 is
// a byte's most significant bit.
//
// rgb565, one 16-bit word a pixel, high byte first:
//   byte 0: [ R4 R3 R2 R1 R0 G5 G4 G3 ]
//   byte 1: [ G2 G1 G0 B4 B3 B2 B1 B0 ]
//
// rgb666, three bytes a pixel, each channel in its byte's top 6 bits:
//   byte 0: [ R5 .. R0 0 0 ]   byte 1: [ G5 .. G0 0 0 ]   byte 2: [ B5 .. B0 0 0 ]
//
// rgb888, three bytes a pixel:
//   byte 0: [ R7 .. R0 ]   byte 1: [ G7 .. G0 ]   byte 2: [ B7 .. B0 ]
//
// rgb332, one byte a pixel:
//   byte 0: [ R2 R1 R0 G2 G1 G0 B1 B0 ]
//
// rgb444: exactly the rows of a .zlv (lcd_bitmap_file.h) without its three
// header bytes, in mode 2 (two pixels in three bytes; an odd width stores
// one pixel fewer and ends each row with a 0 byte) or mode 4 (0x0RGB, high
// byte first).
//
// gray4, two pixels a byte, the first in the high nibble; a row of an odd
// width ends with a 0 nibble, so a row is ceil(W / 2) bytes:
//   byte 0: [ Y3 Y2 Y1 Y0 of x = 0 | Y3 Y2 Y1 Y0 of x = 1 ]
//
// mono, 1 for a light pixel (Y >= 128), 0 for a dark one; rows of
// ceil(W / 8) bytes, the first pixel in bit 7, unused low bits of a row's
// last byte 0:
//   byte 0: [ x0 x1 x2 x3 x4 x5 x6 x7 ]
//
// mono-pages, the same bits in pages of 8 rows, ceil(H / 8) pages of W
// bytes, top page first; in each page one byte a column, left to right,
// the page's top row in bit 0; a short last page's missing rows are 0 bits:
//   byte x of page p: [ y=8p+7 y=8p+6 ... y=8p+1 y=8p ]
//
// A panel is 1 ... kMostPanelEdge (4096) pixels a side (panel_preset.h), so
// its data is at most 48 MiB and every size product fits a 32-bit size_t;
// the data functions take 0 as well, which gives no bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dither.h"
#include "lcd_bitmap_file.h"
#include "level_rounding.h"
#include "picture.h"

namespace zelvane {

enum class PanelFormat : std::uint8_t { Rgb565, Rgb666, Rgb888, Rgb332, Rgb444, Gray4, Mono, MonoPages };

// The largest width or height of a panel.
constexpr std::int32_t kMostPanelEdge = 4096;

// How a format places its pixels' words in bytes.
enum class PixelPacking : std::uint8_t {
    RowBits,  // each row a bit stream, words most significant bit first, the row padded to a byte with 0
    ZlvRows,  // the .zlv's rows (rgb444)
    Pages,    // 1-bit pixels in pages of 8 rows, a byte a column, top row in bit 0
};

// A channel's place in a pixel's word: `bits` wide, its lowest bit at `shift`.
struct ChannelField {
    std::uint8_t bits = 0;
    std::uint8_t shift = 0;
};

// One format in a few words of data: every function here reads this table.
struct PanelFormatInfo {
    PanelFormat format;
    const char* name;
    bool grey;                // channel[0] holds the luma, the others are unused
    ChannelField channel[3];  // red, green, blue within the word
    std::uint8_t wordBits;    // a pixel's word (rgb444: mode 2's 12; mode 4 stores 16)
    PixelPacking packing;
};

// Every format, in the order of the enumeration (InfoOf indexes it so).
const std::vector<PanelFormatInfo>& AllPanelFormats();
const PanelFormatInfo& InfoOf(PanelFormat format);

// "rgb565", "rgb666", "rgb888", "rgb332", "rgb444", "gray4", "mono", "mono-pages".
const char* PanelFormatName(PanelFormat format);

// The format of that name, in any case; nullopt for none.
std::optional<PanelFormat> PanelFormatNamed(const std::string& name);

// The formats' names joined by ", ", for messages.
std::string PanelFormatNames();

// The size and format of a panel's data. rgb444Mode serves rgb444 only.
struct PanelLayout {
    PanelFormat format = PanelFormat::Rgb565;
    std::int32_t width = 0;
    std::int32_t height = 0;
    LcdMode rgb444Mode = LcdMode::TwoPixelsInThreeBytes;
};

// Throws std::invalid_argument for a width or height outside 0 ... kMostPanelEdge.
void CheckPanelLayout(const PanelLayout& layout);

// Bytes of one row (for mono-pages, of one page: the width).
std::size_t PanelRowBytes(const PanelLayout& layout);
// Rows (for mono-pages, pages) the data holds.
std::int32_t PanelRowCount(const PanelLayout& layout);
// The whole data's bytes. Throws as CheckPanelLayout.
std::size_t PanelDataBytes(const PanelLayout& layout);
// Throws std::invalid_argument for a bad layout or data of another length
// than PanelDataBytes, naming both.
void CheckPanelData(const std::vector<std::uint8_t>& data, const PanelLayout& layout);
// Pixels a row stores: the width, but one fewer for rgb444 mode 2 of an odd width.
std::int32_t StoredWidth(const PanelLayout& layout);

// Each channel's levels: (1 << bits) - 1, the luma's for all three of a grey format.
ChannelLevels ChannelLevelsOf(PanelFormat format);

// A pixel's word in the format (the 12-bit 0xRGB for rgb444). Never fails.
std::uint32_t PixelWord(const PanelFormatInfo& info, Rgb pixel);

// The colour a panel shows for a word: each channel's level q of its levels
// as LevelValue(q, top), grey formats in all three channels. Never fails.
Rgb ShownColour(const PanelFormatInfo& info, std::uint32_t word);

// Puts the picture on the format's levels before packing: a grey format
// turns every pixel into its luma first; then Nearest rounding or a dither
// towards ChannelLevelsOf(format). With Truncate and no dither a colour
// format's picture is left alone (the packer truncates). Never fails.
void ReduceToPanelFormat(Picture& picture, PanelFormat format, LevelRounding rounding, DitherMethod dither);

// The picture's data in the format, at the picture's size. Throws
// std::invalid_argument for a picture beyond kMostPanelEdge.
std::vector<std::uint8_t> PackPanelPicture(const Picture& picture, PanelFormat format,
                                           LcdMode rgb444Mode = LcdMode::TwoPixelsInThreeBytes);

// The words of the pixels a panel's data stores, row by row, StoredWidth()
// words a row: rgb444 mode 4 words are the whole 16 bits, unused nibble
// too, so that moving a word moves all of the pixel's bytes.
struct PanelWords {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> words;
    std::uint32_t& At(std::int32_t x, std::int32_t y) { return words[static_cast<std::size_t>(y) * width + x]; }
};

// Bits a stored word takes: wordBits, but 16 for rgb444 mode 4.
unsigned StoredWordBits(const PanelLayout& layout);

// Throws std::invalid_argument for a bad layout or data of another length.
PanelWords UnpackPanelWords(const std::vector<std::uint8_t>& data, const PanelLayout& layout);

// Writes the words' bits back in their places, every other bit (a row's
// padding, a short page's missing rows) as it was. Expects words and data
// of the layout's sizes.
void RepackPanelWords(const PanelWords& words, std::vector<std::uint8_t>& data, const PanelLayout& layout);

// What a panel of that layout shows for the data; for rgb444 mode 2 of an
// odd width the column not stored is black, as the .zlv reader gives it.
// Throws std::invalid_argument for a bad layout or data of another length.
Picture ShownByPanelData(const std::vector<std::uint8_t>& data, const PanelLayout& layout);

}  // namespace zelvane
