/*
 * Checks the .zlv reader against the writer and against damaged files. The round-trip tests encode
 * a generated picture, read its header back, then decode it and compare each pixel with what four
 * bits per channel can keep. The remaining tests use handwritten bytes for headers the writer
 * would not produce, and for the smallest valid file.
 */
#include "lcd_bitmap_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lcd_bitmap_file.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every channel different and position-dependent, so a swapped nibble or a
// shifted pixel shows.
Picture Pattern(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + 90),
                                    static_cast<std::uint8_t>(255 - y * 23)});
    return picture;
}

Bytes Written(const Picture& picture, LcdMode mode) {
    return EncodeLcdBitmap(picture, mode);
}

struct Case {
    std::int32_t width, height;
    LcdMode mode;
};

class ReaderRoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderRoundTripTest, AcceptsWhatTheWriterWritesAndDecodesItsLevels) {
    const Case c = GetParam();
    const Picture source = Pattern(c.width, c.height);
    const Bytes file = Written(source, c.mode);

    const LcdBitmapInfo info = ReadLcdBitmapInfo(file.data(), file.size());
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);

    const Picture shown = DecodeLcdBitmap(file.data(), file.size());
    ASSERT_EQ(shown.Width(), c.width);
    ASSERT_EQ(shown.Height(), c.height);
    // Mode 2 stores pixels in pairs, so with an odd width the last column has no partner and is
    // not stored; it decodes as black.
    const bool lastColumnLost = c.mode == LcdMode::TwoPixelsInThreeBytes && c.width % 2 != 0;
    for (std::int32_t y = 0; y < c.height; ++y)
        for (std::int32_t x = 0; x < c.width; ++x) {
            const Rgb s = source.PixelAt(x, y);
            // A level q is shown as q x 17, which spreads 0 to 15 over 0 to 255. The pixel at (1,
            // 0) is 37, 95, 255: its levels are 2, 5, 15, and it comes back as 34, 85, 255.
            const Rgb expected = lastColumnLost && x == c.width - 1
                                     ? Rgb{}
                                     : Rgb{static_cast<std::uint8_t>((s.red >> 4) * 17),
                                           static_cast<std::uint8_t>((s.green >> 4) * 17),
                                           static_cast<std::uint8_t>((s.blue >> 4) * 17)};
            ASSERT_EQ(shown.PixelAt(x, y), expected) << x << "," << y;
        }
}

// The length must match the header exactly, so one byte too many is refused just as one too few
// is.
TEST_P(ReaderRoundTripTest, RejectsTruncatedAndPaddedFiles) {
    const Case c = GetParam();
    Bytes file = Written(Pattern(c.width, c.height), c.mode);
    // Copied before the original is shortened, so each variant is a single byte off.
    Bytes padded = file;
    padded.push_back(0);
    EXPECT_THROW(ReadLcdBitmapInfo(padded.data(), padded.size()), MalformedLcdBitmapError);
    file.pop_back();
    EXPECT_THROW(ReadLcdBitmapInfo(file.data(), file.size()), MalformedLcdBitmapError);
    EXPECT_THROW(DecodeLcdBitmap(file.data(), file.size()), MalformedLcdBitmapError);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReaderRoundTripTest,
                         ::testing::Values(Case{6, 5, LcdMode::TwoPixelsInThreeBytes},
                                           Case{6, 5, LcdMode::OnePixelInTwoBytes},
                                           Case{5, 3, LcdMode::TwoPixelsInThreeBytes},
                                           Case{1, 2, LcdMode::OnePixelInTwoBytes},
                                           Case{130, 97, LcdMode::TwoPixelsInThreeBytes},
                                           Case{130, 130, LcdMode::OnePixelInTwoBytes},
                                           Case{129, 1, LcdMode::TwoPixelsInThreeBytes}));

TEST(ReaderTest, HeaderOnlyFileOfHeightZeroIsWellFormed) {
    // No rows means no data, so three bytes are the complete file even with a full width.
    const Bytes file = {2, 130, 0};
    const LcdBitmapInfo info = ReadLcdBitmapInfo(file.data(), file.size());
    EXPECT_EQ(info.width, 130);
    EXPECT_EQ(info.height, 0);
}

// Most cases break a single rule. The two oversized ones have a zero in the other dimension, so
// their length of 3 is right and just the size can be refused. Mode 3 comes with the two data
// bytes mode 4 would need. The last case needs 3 + 2 = 5 bytes and has 4.
TEST(ReaderTest, RejectsMalformedHeaders) {
    const struct {
        const char* why;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"two bytes", {2, 1}},
        {"mode 3", {3, 1, 1, 0, 0}},
        {"mode 0", {0, 0, 0}},
        {"width beyond the panel", {4, 131, 0}},
        {"height beyond the panel", {4, 0, 200}},
        {"mode 4 odd length", {4, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(ReadLcdBitmapInfo(c.file.data(), c.file.size()), MalformedLcdBitmapError);
    }
}

}  // namespace
}  // namespace zelvane
