// The faults of every format worked by hand on the fixtures of
// panel_format_test.cpp, and the properties the fixes rest on.

#include "panel_format_faults.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "panel_faults.h"
#include "picture_match.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::SamePicture;
// Two 12-bit pixels share three bytes. An odd row ends in one 0 byte in place of its last pixel,
// so a row of 3 pixels takes 4 bytes and its third pixel is not stored.
constexpr LcdMode kMode2 = LcdMode::TwoPixelsInThreeBytes;
// Each pixel takes two bytes and the high nibble of the first is unused: levels 1, 3, 5 are stored
// as 0x01, 0x35. A row of 3 pixels takes 6 bytes and every column is stored.
constexpr LcdMode kMode4 = LcdMode::OnePixelInTwoBytes;

// One fault on one fixture. Each fault is its own inverse, so a single entry is checked in both
// directions: plain to faulty and faulty back to plain. Both byte strings must have the size the
// layout asks for.
struct FaultCase {
    const char* name;
    PanelLayout layout;
    Bytes plain;
    PanelFault fault;
    Bytes faulty;
};

// The plain data are panel_format_test.cpp's hand-worked ones: the 3 x 2
// colour fixture; mono 10 x 3, mono-pages 3 x 10.
const Bytes k565 = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x11, 0xAA, 0xFF, 0xFF, 0x08, 0x21};
// Each channel keeps its top six bits in place, with the two low bits 0: 0x12 becomes 0x10 and
// 0x56 becomes 0x54.
const Bytes k666 = {0xFC, 0, 0, 0, 0xFC, 0, 0, 0, 0xFC, 0x10, 0x34, 0x54, 0xFC, 0xFC, 0xFC, 0x08, 0x04, 0x08};
const Bytes k888 = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08};
// Three bits of red, three of green and two of blue: (12 34 56) gives 000, 001 and 01, which
// together are 0x05.
const Bytes k332 = {0xE0, 0x1C, 0x03, 0x05, 0xFF, 0x00};
// Only the first two pixels of each row are here. Levels 135 and FFF pack into 13 5F FF, then the
// 0 byte closes the row.
const Bytes k444 = {0xF0, 0x00, 0xF0, 0x00, 0x13, 0x5F, 0xFF, 0x00};
const Bytes k444w = {0x0F, 0x00, 0x00, 0xF0, 0x00, 0x0F, 0x01, 0x35, 0x0F, 0xFF, 0x00, 0x00};
// The lumas' top four bits, two pixels to a byte: 76, 149, 28 give levels 4, 9, 1, so 0x49, then
// 0x10 with a padding nibble.
const Bytes kGray = {0x49, 0x10, 0x2F, 0x00};
// The leftmost pixel is the top bit. Ten pixels need two bytes a row, and the six low bits of the
// second are padding.
const Bytes kMono = {0x80, 0x00, 0x40, 0xC0, 0xFF, 0xC0};
// A byte holds eight rows of one column, the top row in bit 0. Column 0 is light in rows 0, 4 and
// 7, hence 0x91; the second page uses only its two low bits, for rows 8 and 9.
const Bytes kPages = {0x91, 0x02, 0x84, 0x02, 0x03, 0x00};

const PanelLayout k565Layout{PanelFormat::Rgb565, 3, 2};
const PanelLayout k666Layout{PanelFormat::Rgb666, 3, 2};
const PanelLayout k888Layout{PanelFormat::Rgb888, 3, 2};
const PanelLayout k332Layout{PanelFormat::Rgb332, 3, 2};
// The mode decides the row size of rgb444, so the two rgb444 fixtures need separate layouts: 4
// bytes a row here, 6 in the one below.
const PanelLayout k444Layout{PanelFormat::Rgb444, 3, 2, kMode2};
const PanelLayout k444wLayout{PanelFormat::Rgb444, 3, 2, kMode4};
const PanelLayout kGrayLayout{PanelFormat::Gray4, 3, 2};
const PanelLayout kMonoLayout{PanelFormat::Mono, 10, 3};
const PanelLayout kPagesLayout{PanelFormat::MonoPages, 3, 10};

// The expected bytes are written out rather than computed, so a mistake in the code that applies
// faults cannot also slip into the expectation.
std::vector<FaultCase> FaultCases() {
    using F = PanelFault;
    // Three of them traced. Red-blue on rgb565: 0x11AA is 00010 001101 01010, and with its ends
    // exchanged 01010 001101 00010, or 0x51A2. Mirrored on gray4: levels 4, 9, 1 become 1, 9, 4
    // and the padding nibble stays last, so 0x19, 0x40. Upside-down on mono-pages: the light rows
    // 0, 4, 7, 9 of column 0 move to 9, 5, 2, 0, so the first page holds 0x25 and the second 0x02.
    return {
        {"rgb565 bytes", k565Layout, k565, F::Bytes, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xAA, 0x11, 0xFF, 0xFF, 0x21, 0x08}},
        {"rgb565 red-blue", k565Layout, k565, F::RedBlue, {0x00, 0x1F, 0x07, 0xE0, 0xF8, 0x00, 0x51, 0xA2, 0xFF, 0xFF, 0x08, 0x21}},
        {"rgb565 inverted", k565Layout, k565, F::Inverted, {0x07, 0xFF, 0xF8, 0x1F, 0xFF, 0xE0, 0xEE, 0x55, 0x00, 0x00, 0xF7, 0xDE}},
        {"rgb565 mirrored", k565Layout, k565, F::Mirrored, {0x00, 0x1F, 0x07, 0xE0, 0xF8, 0x00, 0x08, 0x21, 0xFF, 0xFF, 0x11, 0xAA}},
        {"rgb565 upside-down", k565Layout, k565, F::UpsideDown, {0x11, 0xAA, 0xFF, 0xFF, 0x08, 0x21, 0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}},
        {"rgb666 red-blue", k666Layout, k666, F::RedBlue,
         {0, 0, 0xFC, 0, 0xFC, 0, 0xFC, 0, 0, 0x54, 0x34, 0x10, 0xFC, 0xFC, 0xFC, 0x08, 0x04, 0x08}},
        {"rgb666 inverted: the two low bits are no colour", k666Layout, k666, F::Inverted,
         {0, 0xFC, 0xFC, 0xFC, 0, 0xFC, 0xFC, 0xFC, 0, 0xEC, 0xC8, 0xA8, 0, 0, 0, 0xF4, 0xF8, 0xF4}},
        {"rgb666 mirrored", k666Layout, k666, F::Mirrored,
         {0, 0, 0xFC, 0, 0xFC, 0, 0xFC, 0, 0, 0x08, 0x04, 0x08, 0xFC, 0xFC, 0xFC, 0x10, 0x34, 0x54}},
        {"rgb666 upside-down", k666Layout, k666, F::UpsideDown,
         {0x10, 0x34, 0x54, 0xFC, 0xFC, 0xFC, 0x08, 0x04, 0x08, 0xFC, 0, 0, 0, 0xFC, 0, 0, 0, 0xFC}},
        {"rgb888 red-blue", k888Layout, k888, F::RedBlue,
         {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08}},
        {"rgb888 inverted", k888Layout, k888, F::Inverted,
         {0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xED, 0xCB, 0xA9, 0, 0, 0, 0xF7, 0xFB, 0xF7}},
        {"rgb888 mirrored", k888Layout, k888, F::Mirrored,
         {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0x08, 0x04, 0x08, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56}},
        {"rgb888 upside-down", k888Layout, k888, F::UpsideDown,
         {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
        {"rgb332 inverted", k332Layout, k332, F::Inverted, {0x1F, 0xE3, 0xFC, 0xFA, 0x00, 0xFF}},
        {"rgb332 mirrored", k332Layout, k332, F::Mirrored, {0x03, 0x1C, 0xE0, 0x00, 0xFF, 0x05}},
        {"rgb332 upside-down", k332Layout, k332, F::UpsideDown, {0x05, 0xFF, 0x00, 0xE0, 0x1C, 0x03}},
        // An odd mode-2 row: two stored pixels and a 0 byte, which byte pairs
        // run across as the .zlv's do and no pixel fault touches.
        {"rgb444 bytes", k444Layout, k444, F::Bytes, {0x00, 0xF0, 0x00, 0xF0, 0x5F, 0x13, 0x00, 0xFF}},
        {"rgb444 nibbles", k444Layout, k444, F::Nibbles, {0x0F, 0x00, 0x0F, 0x00, 0x31, 0xF5, 0xFF, 0x00}},
        {"rgb444 pairs", k444Layout, k444, F::Pairs, {0x0F, 0x0F, 0x00, 0x00, 0xFF, 0xF1, 0x35, 0x00}},
        {"rgb444 red-blue", k444Layout, k444, F::RedBlue, {0x00, 0xF0, 0xF0, 0x00, 0x53, 0x1F, 0xFF, 0x00}},
        {"rgb444 inverted", k444Layout, k444, F::Inverted, {0x0F, 0xFF, 0x0F, 0x00, 0xEC, 0xA0, 0x00, 0x00}},
        {"rgb444 upside-down", k444Layout, k444, F::UpsideDown, {0x13, 0x5F, 0xFF, 0x00, 0xF0, 0x00, 0xF0, 0x00}},
        {"rgb444 mode 4 inverted: the unused nibble stays", k444wLayout, k444w, F::Inverted,
         {0x00, 0xFF, 0x0F, 0x0F, 0x0F, 0xF0, 0x0E, 0xCA, 0x00, 0x00, 0x0F, 0xFF}},
        {"rgb444 mode 4 mirrored", k444wLayout, k444w, F::Mirrored,
         {0x00, 0x0F, 0x00, 0xF0, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0x01, 0x35}},
        {"gray4 inverted: the padding nibble stays", kGrayLayout, kGray, F::Inverted, {0xB6, 0xE0, 0xD0, 0xF0}},
        {"gray4 mirrored", kGrayLayout, kGray, F::Mirrored, {0x19, 0x40, 0x0F, 0x20}},
        {"gray4 upside-down", kGrayLayout, kGray, F::UpsideDown, {0x2F, 0x00, 0x49, 0x10}},
        {"mono inverted", kMonoLayout, kMono, F::Inverted, {0x7F, 0xC0, 0xBF, 0x00, 0x00, 0x00}},
        {"mono mirrored", kMonoLayout, kMono, F::Mirrored, {0x00, 0x40, 0xC0, 0x80, 0xFF, 0xC0}},
        {"mono upside-down", kMonoLayout, kMono, F::UpsideDown, {0xFF, 0xC0, 0x40, 0xC0, 0x80, 0x00}},
        {"mono-pages inverted: the short page's missing rows stay 0", kPagesLayout, kPages, F::Inverted,
         {0x6E, 0xFD, 0x7B, 0x01, 0x00, 0x03}},
        {"mono-pages mirrored", kPagesLayout, kPages, F::Mirrored, {0x84, 0x02, 0x91, 0x00, 0x03, 0x02}},
        {"mono-pages upside-down: rows cross pages", kPagesLayout, kPages, F::UpsideDown,
         {0x25, 0x03, 0x84, 0x02, 0x01, 0x00}},
    };
}

TEST(PanelDataFaultsTest, EachFaultChangesTheBytesAsWorkedByHand) {
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplyPanelFault(c.plain, c.layout, c.fault), c.faulty);
        // A fault keeps the data's size and layout, so the faulty bytes can go back through the
        // same call.
        EXPECT_EQ(ApplyPanelFault(c.faulty, c.layout, c.fault), c.plain);
    }
}

// Every byte value in every place, padding bits and all: each possible fault
// applied twice gives the data back, and a fix of every pair of faults shows
// the plain data on the panel with them.
TEST(PanelDataFaultsTest, EveryFaultUndoesItselfOnAnyData) {
    // The sizes reach the partial units: odd widths leave mode 2 and gray4 rows unfilled, width 9
    // puts a single mono pixel in a second byte, and height 12 gives mono-pages a short page of
    // four rows. The mode matters to rgb444 alone, so the other formats are listed once per size
    // instead of twice.
    std::vector<PanelLayout> layouts;
    for (const PanelFormatInfo& info : AllPanelFormats())
        for (std::int32_t width : {1, 5, 6, 9})
            for (std::int32_t height : {1, 7, 12})
                for (LcdMode mode : {kMode2, kMode4})
                    if (mode == kMode2 || info.format == PanelFormat::Rgb444)
                        layouts.push_back({info.format, width, height, mode});
    // A fixed seed and wrapping unsigned arithmetic repeat the same data on each run, so a failure
    // can be reproduced.
    unsigned seed = 2027;
    for (const PanelLayout& layout : layouts) {
        Bytes data(PanelDataBytes(layout));
        // The byte is taken from bits 16 to 23, because the low bits of such a generator repeat
        // after very short periods.
        for (std::uint8_t& byte : data)
            byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // Asking for a fault the format cannot have throws, so only the possible ones are tried.
        const std::vector<PanelFault> possible = FaultsPossibleOn(layout.format);
        for (std::size_t a = 0; a < possible.size(); ++a) {
            SCOPED_TRACE(std::string(PanelFormatName(layout.format)) + " " + std::to_string(layout.width) + " x " +
                         std::to_string(layout.height) + " mode " + std::to_string(static_cast<int>(layout.rgb444Mode)) +
                         ", " + PanelFaultName(possible[a]));
            EXPECT_EQ(ApplyPanelFault(ApplyPanelFault(data, layout, possible[a]), layout, possible[a]), data);
            // Starting at a rather than a + 1 includes the pair of a fault with itself, which is
            // the fix of that one fault alone.
            for (std::size_t b = a; b < possible.size(); ++b) {
                const PanelFaults faults{possible[a], possible[b]};
                // Faults need not commute: on rgb444, swapping bytes then pixel pairs differs from
                // the other order. The panel swaps bytes first, so a fix has to swap the pairs
                // first and the bytes last for the plain data to come out.
                EXPECT_EQ(AsReadByPanel(CompensatePanelFaults(data, layout, faults), layout, faults), data);
            }
        }
    }
}

// What the panel shows: a scan fault moves the shown pixels, red-blue swaps
// their red and blue, inverted turns each value v into 255 - v.
TEST(PanelDataFaultsTest, EachFaultShowsAsItsPictureChange) {
    // The width is even so that mode 2 stores all columns; with an odd one the black last column
    // would spoil the mirrored comparison. Eleven rows leave mono-pages a short page of three.
    Picture picture(6, 11);
    for (std::int32_t y = 0; y < 11; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(40 * x + 3 * y), static_cast<std::uint8_t>(23 * y),
                                    static_cast<std::uint8_t>(255 - 17 * x * y % 256)});
    for (const PanelFormatInfo& info : AllPanelFormats()) {
        SCOPED_TRACE(info.name);
        const PanelLayout layout{info.format, 6, 11};
        const Bytes plain = PackPanelPicture(picture, info.format);
        // The reference is what the plain data shows, not the source picture, since packing has
        // already reduced the colours to the format's levels.
        const Picture shown = ShownByPanelData(plain, layout);
        // Builds the expected picture pixel by pixel from the shown one, while faultyShown below
        // alters the packed bytes and then decodes them. The two routes must meet in the same
        // picture.
        const auto changed = [&](auto change) {
            Picture p(6, 11);
            for (std::int32_t y = 0; y < 11; ++y)
                for (std::int32_t x = 0; x < 6; ++x)
                    p.SetPixel(x, y, change(x, y));
            return p;
        };
        const auto faultyShown = [&](PanelFault fault) {
            return ShownByPanelData(ApplyPanelFault(plain, layout, fault), layout);
        };
        EXPECT_TRUE(SamePicture(faultyShown(PanelFault::Mirrored),
                                changed([&](std::int32_t x, std::int32_t y) { return shown.PixelAt(5 - x, y); })));
        EXPECT_TRUE(SamePicture(faultyShown(PanelFault::UpsideDown),
                                changed([&](std::int32_t x, std::int32_t y) { return shown.PixelAt(x, 10 - y); })));
        // Flipping the bits turns level q into top - q, whose value is exactly 255 - v even after
        // rounding: in 5 bits, level 1 shows 8 and level 30 shows 247.
        EXPECT_TRUE(SamePicture(faultyShown(PanelFault::Inverted), changed([&](std::int32_t x, std::int32_t y) {
                                    const Rgb p = shown.PixelAt(x, y);
                                    return Rgb{static_cast<std::uint8_t>(255 - p.red), static_cast<std::uint8_t>(255 - p.green),
                                               static_cast<std::uint8_t>(255 - p.blue)};
                                })));
        // An empty refusal means the fault is possible. The grey formats and rgb332 are passed
        // over here, as applying red-blue to them would throw.
        if (PanelFaultRefusal(info.format, PanelFault::RedBlue).empty()) {
            EXPECT_TRUE(SamePicture(faultyShown(PanelFault::RedBlue), changed([&](std::int32_t x, std::int32_t y) {
                                        const Rgb p = shown.PixelAt(x, y);
                                        return Rgb{p.blue, p.green, p.red};
                                    })));
        }
    }
}

// On the whole .zlv the header stays; inverted flips the colour bits only.
TEST(PanelDataFaultsTest, ZlvFilesKeepTheirHeaderAndTodaysFixes) {
    // The three header bytes are mode 2, width 3 and height 2; the rest is the data of k444.
    const ZlvBytes zlv = {2, 3, 2, 0xF0, 0x00, 0xF0, 0x00, 0x13, 0x5F, 0xFF, 0x00};
    // Pixels F00 and 0F0 become 0FF and F0F, so F0 00 F0 turns into 0F FF 0F. The 0 byte ending
    // each row holds no pixel and stays 0.
    EXPECT_EQ(CompensatePanelFaults(zlv, {PanelFault::Inverted}),
              (ZlvBytes{2, 3, 2, 0x0F, 0xFF, 0x0F, 0x00, 0xEC, 0xA0, 0x00, 0x00}));
    // The header promises 4 x 2 pixels of two bytes, 16 bytes in all, but one follows.
    EXPECT_THROW(CompensatePanelFaults({4, 4, 2, 0x01}, {PanelFault::Inverted}), MalformedLcdBitmapError);
}

TEST(PanelDataFaultsTest, EachFormatOffersItsFaultsAndRefusesTheOthersWithTheReason) {
    using F = PanelFault;
    const struct {
        PanelFormat format;
        std::vector<PanelFault> possible;
    } offers[] = {
        {PanelFormat::Rgb565, {F::Bytes, F::RedBlue, F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::Rgb666, {F::RedBlue, F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::Rgb888, {F::RedBlue, F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::Rgb332, {F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::Rgb444, AllPanelFaults()},
        {PanelFormat::Gray4, {F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::Mono, {F::Inverted, F::Mirrored, F::UpsideDown}},
        {PanelFormat::MonoPages, {F::Inverted, F::Mirrored, F::UpsideDown}},
    };
    for (const auto& offer : offers) {
        SCOPED_TRACE(PanelFormatName(offer.format));
        // Vectors compare in order, so this also pins the sequence in which the faults are
        // offered.
        EXPECT_EQ(FaultsPossibleOn(offer.format), offer.possible);
    }
    const struct {
        PanelFormat format;
        PanelFault fault;
        const char* reason;
    } refusals[] = {
        {PanelFormat::MonoPages, F::RedBlue, "'red-blue' cannot happen to a mono-pages panel: it shows grey only, no red or blue"},
        {PanelFormat::Rgb332, F::RedBlue, "'red-blue' cannot happen to a rgb332 panel: its red and blue differ in width (3 and 2 bits), so a BGR panel reads another format"},
        {PanelFormat::Rgb888, F::Bytes, "'bytes' cannot happen to a rgb888 panel: it swaps the two bytes of a 16-bit pixel, and rgb888 pixels are 24 bits"},
        {PanelFormat::Mono, F::Bytes, "'bytes' cannot happen to a mono panel: it swaps the two bytes of a 16-bit pixel, and mono pixels are 1 bit"},
        {PanelFormat::Rgb565, F::Nibbles, "'nibbles' cannot happen to a rgb565 panel: it comes of the 12-bit rgb444 packing only"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.reason);
        EXPECT_EQ(PanelFaultRefusal(r.format, r.fault), r.reason);
        try {
            // The data has the right size and Mirrored is possible on each of these formats, so
            // the other fault is the only ground for refusal: one impossible fault rejects the
            // whole set.
            CompensatePanelFaults(Bytes(PanelDataBytes({r.format, 2, 2})), {r.format, 2, 2}, {F::Mirrored, r.fault});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), r.reason);
        }
    }
    // A 3 x 2 rgb565 picture takes 12 bytes, so 5 are refused although the fault itself is
    // possible.
    EXPECT_THROW(ApplyPanelFault(Bytes(5), k565Layout, F::Mirrored), std::invalid_argument);
}

TEST(PanelDataFaultsTest, NamesParseInAnyCaseAndListInThePanelsOrder) {
    // Repeated names collapse, whatever their case: the two spellings of inverted count as one
    // fault.
    EXPECT_EQ(ParsePanelFaults("Upside-Down,INVERTED,bytes,inverted"),
              (PanelFaults{PanelFault::Bytes, PanelFault::Inverted, PanelFault::UpsideDown}));
    EXPECT_EQ(PanelFaultList({PanelFault::UpsideDown, PanelFault::Inverted, PanelFault::RedBlue}),
              "red-blue,inverted,upside-down");
    for (PanelFault fault : AllPanelFaults())
        EXPECT_EQ(ParsePanelFaults(PanelFaultName(fault)), PanelFaults{fault});
    // An empty item is refused even after a valid name, and so is a mere beginning of a name, such
    // as "invert".
    for (const char* text : {"", "bytes,", "sideways", "invert"}) {
        SCOPED_TRACE(text);
        try {
            ParsePanelFaults(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Searching for the list instead of comparing the whole message leaves the wording
            // around it free to change.
            EXPECT_NE(std::string(e.what()).find("bytes, nibbles, pairs, red-blue, inverted, mirrored or upside-down"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace zelvane
