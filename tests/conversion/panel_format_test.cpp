// Panel formats worked by hand: every byte of a small picture in each
// format, odd widths and a short last page among them.

#include "panel_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "lcd_bitmap_file.h"
#include "picture_match.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::SamePicture;

// 3 x 2, every channel of a different value in its top bits:
//   red, green, blue / (12 34 56), white, (08 04 08).
// Lumas 76, 149, 28 / 45, 255, 5.
Picture ColourFixture() {
    Picture picture(3, 2);
    picture.SetPixel(0, 0, {0xFF, 0x00, 0x00});
    picture.SetPixel(1, 0, {0x00, 0xFF, 0x00});
    picture.SetPixel(2, 0, {0x00, 0x00, 0xFF});
    picture.SetPixel(0, 1, {0x12, 0x34, 0x56});
    picture.SetPixel(1, 1, {0xFF, 0xFF, 0xFF});
    picture.SetPixel(2, 1, {0x08, 0x04, 0x08});
    return picture;
}

// '#' a grey of luma 128 (light), '.' of luma 127 (dark): the threshold itself.
Picture Pattern(const std::vector<std::string>& rows) {
    Picture picture(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const std::uint8_t v = rows[y][x] == '#' ? 128 : 127;
            picture.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), {v, v, v});
        }
    return picture;
}

// 10 x 3: rows of two bytes, the second holding two pixels.
const std::vector<std::string> kMonoRows = {"#.........", ".#......##", "##########"};

// 3 x 10: a full page and a short one of two rows.
const std::vector<std::string> kPageRows = {"#..", ".#.", "..#", "...", "#..", "...", "...", "#.#", ".#.", "##."};

struct PackCase {
    const char* name;
    Picture picture;
    PanelFormat format;
    LcdMode mode;
    Bytes bytes;
};

std::vector<PackCase> PackCases() {
    constexpr LcdMode two = LcdMode::TwoPixelsInThreeBytes;
    return {
        {"rgb565", ColourFixture(), PanelFormat::Rgb565, two,
         {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, /**/ 0x11, 0xAA, 0xFF, 0xFF, 0x08, 0x21}},
        {"rgb666", ColourFixture(), PanelFormat::Rgb666, two,
         {0xFC, 0, 0, 0, 0xFC, 0, 0, 0, 0xFC, /**/ 0x10, 0x34, 0x54, 0xFC, 0xFC, 0xFC, 0x08, 0x04, 0x08}},
        {"rgb888", ColourFixture(), PanelFormat::Rgb888, two,
         {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, /**/ 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08}},
        {"rgb332", ColourFixture(), PanelFormat::Rgb332, two, {0xE0, 0x1C, 0x03, /**/ 0x05, 0xFF, 0x00}},
        {"rgb444 mode 2, odd width", ColourFixture(), PanelFormat::Rgb444, two,
         {0xF0, 0x00, 0xF0, 0x00, /**/ 0x13, 0x5F, 0xFF, 0x00}},
        {"rgb444 mode 4", ColourFixture(), PanelFormat::Rgb444, LcdMode::OnePixelInTwoBytes,
         {0x0F, 0x00, 0x00, 0xF0, 0x00, 0x0F, /**/ 0x01, 0x35, 0x0F, 0xFF, 0x00, 0x00}},
        {"gray4, odd width", ColourFixture(), PanelFormat::Gray4, two, {0x49, 0x10, /**/ 0x2F, 0x00}},
        {"mono", Pattern(kMonoRows), PanelFormat::Mono, two, {0x80, 0x00, /**/ 0x40, 0xC0, /**/ 0xFF, 0xC0}},
        {"mono-pages, short last page", Pattern(kPageRows), PanelFormat::MonoPages, two,
         {0x91, 0x02, 0x84, /**/ 0x02, 0x03, 0x00}},
    };
}

TEST(PanelFormatTest, PacksEachFormatAsDocumented) {
    for (const PackCase& c : PackCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackPanelPicture(c.picture, c.format, c.mode), c.bytes);
        const PanelLayout layout{c.format, c.picture.Width(), c.picture.Height(), c.mode};
        EXPECT_EQ(PanelDataBytes(layout), c.bytes.size());
    }
}

// Pixels whose weighted sums 77 R + 150 G + 29 B are 32768 (luma 128) and
// 32767 (luma 127), each channel taking part: a weight off by one moves one
// of them across the mono threshold and a gray4 level.
TEST(PanelFormatTest, LumaWeighsTheChannelsExactly) {
    Picture picture(4, 1);
    picture.SetPixel(0, 0, {130, 103, 252});
    picture.SetPixel(1, 0, {0, 214, 23});
    picture.SetPixel(2, 0, {0, 191, 142});
    picture.SetPixel(3, 0, {133, 103, 244});
    EXPECT_EQ(PackPanelPicture(picture, PanelFormat::Mono), (Bytes{0xA0}));
    EXPECT_EQ(PackPanelPicture(picture, PanelFormat::MonoPages), (Bytes{0x01, 0x00, 0x01, 0x00}));
    EXPECT_EQ(PackPanelPicture(picture, PanelFormat::Gray4), (Bytes{0x87, 0x87}));
}

// The .zlv's own writer makes rgb444, so its rows are the .zlv's rows.
TEST(PanelFormatTest, Rgb444IsTheZlvWithoutItsHeader) {
    Picture picture(7, 5);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(37 * x + y), static_cast<std::uint8_t>(91 * y + x),
                                    static_cast<std::uint8_t>(13 * x * y)});
    for (std::int32_t width : {6, 7})
        for (LcdMode mode : {LcdMode::TwoPixelsInThreeBytes, LcdMode::OnePixelInTwoBytes}) {
            Picture cut(width, 5);
            for (std::int32_t y = 0; y < 5; ++y)
                for (std::int32_t x = 0; x < width; ++x)
                    cut.SetPixel(x, y, picture.PixelAt(x, y));
            const Bytes zlv = EncodeLcdBitmap(cut, mode);
            EXPECT_EQ(PackPanelPicture(cut, PanelFormat::Rgb444, mode), Bytes(zlv.begin() + 3, zlv.end()));
        }
    // Raw rgb444 has no size byte, so it serves panels wider than the .zlv's.
    EXPECT_EQ(PackPanelPicture(Picture(300, 2), PanelFormat::Rgb444).size(), 900u);
}

// What the panel shows is each stored level's value: the hand-worked bytes
// read back, and the column mode 2 does not store black.
TEST(PanelFormatTest, ShowsTheLevelsTheDataHolds) {
    const Picture shown565 = ShownByPanelData({0xF8, 0x00, 0x08, 0x21}, {PanelFormat::Rgb565, 2, 1});
    EXPECT_EQ(shown565.PixelAt(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(shown565.PixelAt(1, 0), (Rgb{8, 4, 8}));  // levels 1, 1, 1 of 31, 63, 31
    const Picture grey = ShownByPanelData({0x49, 0x10}, {PanelFormat::Gray4, 3, 1});
    EXPECT_EQ(grey.PixelAt(0, 0), (Rgb{68, 68, 68}));
    EXPECT_EQ(grey.PixelAt(2, 0), (Rgb{17, 17, 17}));
    const Picture odd = ShownByPanelData({0xFF, 0xFF, 0xFF, 0x00}, {PanelFormat::Rgb444, 3, 1});
    EXPECT_EQ(odd.PixelAt(1, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(odd.PixelAt(2, 0), (Rgb{0, 0, 0}));
    const Picture page = ShownByPanelData({0x91, 0x02, 0x84, 0x02, 0x03, 0x00}, {PanelFormat::MonoPages, 3, 10});
    EXPECT_TRUE(SamePicture(page, [] {
        Picture p = Pattern(kPageRows);
        for (std::int32_t y = 0; y < 10; ++y)
            for (std::int32_t x = 0; x < 3; ++x)
                p.SetPixel(x, y, p.PixelAt(x, y).red == 128 ? Rgb{255, 255, 255} : Rgb{});
        return p;
    }()));
    EXPECT_THROW(ShownByPanelData({0x91, 0x02}, {PanelFormat::MonoPages, 3, 10}), std::invalid_argument);
}

TEST(PanelFormatTest, RefusesSidesBeyondTheLimit) {
    EXPECT_NO_THROW(PanelDataBytes({PanelFormat::Rgb888, kMostPanelEdge, kMostPanelEdge}));
    EXPECT_EQ(PanelDataBytes({PanelFormat::Rgb888, kMostPanelEdge, kMostPanelEdge}), 3u * 4096 * 4096);
    EXPECT_THROW(PanelDataBytes({PanelFormat::Mono, kMostPanelEdge + 1, 1}), std::invalid_argument);
    EXPECT_THROW(PanelDataBytes({PanelFormat::Mono, 1, -1}), std::invalid_argument);
    EXPECT_THROW(PackPanelPicture(Picture(kMostPanelEdge + 1, 1), PanelFormat::Mono), std::invalid_argument);
}

TEST(PanelFormatTest, NamesRoundTripInAnyCase) {
    for (const PanelFormatInfo& info : AllPanelFormats()) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(InfoOf(info.format).name, info.name);
        EXPECT_EQ(PanelFormatNamed(info.name), info.format);
    }
    EXPECT_EQ(PanelFormatNamed("MONO-Pages"), PanelFormat::MonoPages);
    EXPECT_EQ(PanelFormatNamed("rgb555"), std::nullopt);
    EXPECT_EQ(PanelFormatNames(), "rgb565, rgb666, rgb888, rgb332, rgb444, gray4, mono, mono-pages");
}

// Channel widths 1 ... 8: the nearest level as close as any by search, and the top bits of
// its value give the level back, so the packer stores exactly it.
TEST(PanelLevelsTest, NearestLevelIsClosestAndItsValueKeepsItsTopBits) {
    for (int bits = 1; bits <= 8; ++bits) {
        const int top = (1 << bits) - 1;
        SCOPED_TRACE(bits);
        for (int q = 0; q <= top; ++q)
            EXPECT_EQ(LevelValue(q, top) >> (8 - bits), q);
        for (int c = 0; c < 256; ++c) {
            int best = 0;
            for (int q = 1; q <= top; ++q)
                if (std::abs(c - LevelValue(q, top)) < std::abs(c - LevelValue(best, top)))
                    best = q;
            // Level values are rounded, so two levels can lie equally close.
            EXPECT_EQ(std::abs(c - LevelValue(NearestLevel(c, top), top)), std::abs(c - LevelValue(best, top)))
                << "c = " << c;
        }
    }
}

// A gradient in every channel, and the levels each format keeps.
Picture Gradient() {
    Picture picture(64, 16);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(255 - 4 * x),
                                    static_cast<std::uint8_t>(16 * y + x % 16)});
    return picture;
}

// Rounded or dithered, a picture holds only the format's level values, which
// the panel shows exactly; a grey format's is grey.
TEST(PanelLevelsTest, EveryReductionLandsOnTheFormatsLevels) {
    const struct {
        LevelRounding rounding;
        DitherMethod dither;
    } reductions[] = {{LevelRounding::Nearest, DitherMethod::None},
                      {LevelRounding::Truncate, DitherMethod::FloydSteinberg},
                      {LevelRounding::Truncate, DitherMethod::Ordered}};
    for (const PanelFormatInfo& info : AllPanelFormats())
        for (const auto& r : reductions) {
            SCOPED_TRACE(std::string(info.name) + ", dither " + std::to_string(static_cast<int>(r.dither)));
            Picture picture = Gradient();
            ReduceToPanelFormat(picture, info.format, r.rounding, r.dither);
            const PanelLayout layout{info.format, picture.Width(), picture.Height(), LcdMode::OnePixelInTwoBytes};
            EXPECT_TRUE(SamePicture(ShownByPanelData(PackPanelPicture(picture, info.format, layout.rgb444Mode), layout),
                                    picture));
        }
}

// Nearest rounding by hand: 0x1F is level 4 of 31 (value 33) in 5 bits,
// where truncation gives level 3; luma 0x1F is level 2 of gray4 (0x22).
TEST(PanelLevelsTest, NearestRoundsEachChannelToItsOwnWidth) {
    Picture picture(1, 1, {0x1F, 0x1F, 0x1F});
    ReduceToPanelFormat(picture, PanelFormat::Rgb565, LevelRounding::Nearest, DitherMethod::None);
    EXPECT_EQ(picture.PixelAt(0, 0), (Rgb{33, 32, 33}));  // levels 4 of 31, 8 of 63, 4 of 31
    EXPECT_EQ(PackPanelPicture(picture, PanelFormat::Rgb565), (Bytes{0x21, 0x04}));
    Picture grey(1, 1, {0x1F, 0x1F, 0x1F});
    ReduceToPanelFormat(grey, PanelFormat::Gray4, LevelRounding::Nearest, DitherMethod::None);
    EXPECT_EQ(grey.PixelAt(0, 0), (Rgb{0x22, 0x22, 0x22}));
}

// Dithering keeps a flat area's mean within half a level of the source in
// every format, where truncation can lose nearly a whole level.
TEST(PanelLevelsTest, DithersKeepTheMeanOnEveryFormat) {
    for (const PanelFormatInfo& info : AllPanelFormats())
        for (DitherMethod dither : {DitherMethod::FloydSteinberg, DitherMethod::Ordered}) {
            SCOPED_TRACE(std::string(info.name) + ", dither " + std::to_string(static_cast<int>(dither)));
            const int top = ChannelLevelsOf(info.format).top[2];
            Picture picture(32, 32, {0x5A, 0x5A, 0x5A});
            ReduceToPanelFormat(picture, info.format, LevelRounding::Truncate, dither);
            long sum = 0;
            for (std::int32_t y = 0; y < 32; ++y)
                for (std::int32_t x = 0; x < 32; ++x)
                    sum += picture.PixelAt(x, y).blue;
            const double mean = sum / 1024.0;
            const int luma = info.grey ? (256 * 0x5A) >> 8 : 0x5A;
            EXPECT_NEAR(mean, luma, 0.5 * 255 / top);
        }
}

}  // namespace
}  // namespace zelvane
