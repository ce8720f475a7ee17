/*
 * Runs ConvertPicture on pictures held in memory and checks the .zlv bytes, the reported size,
 * mode and width flags, the pixel limit, dithering and rounding. The reader hands over full-size
 * rows and notes what Decode was asked for, so a test can tell whether decoding began and at what
 * size. Expected bytes come from ExpectedZlv, or are spelled out by hand for a picture of two
 * pixels.
 */
#include "picture_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_output.h"
#include "lcd_bitmap_file.h"
#include "pattern_pictures.h"

namespace zelvane {
namespace {

using testing::Bytes;
using testing::Pattern;

// A reader over a picture in memory, recording what it was asked for.
class FakeReader final : public PictureReader {
public:
    // The row source is built on the member copy, not on the parameter, which may be a temporary.
    // This relies on m_picture being declared before m_rows, since members are initialised in
    // declaration order.
    explicit FakeReader(const Picture& picture) : m_picture(picture), m_rows(m_picture) {}
    std::int32_t SourceWidth() const override { return m_picture.Width(); }
    std::int32_t SourceHeight() const override { return m_picture.Height(); }
    // Returns the full-size rows whatever size is asked for, so the scaling is left to the code
    // under test. The reference is to a member, so the reader must outlive the use of the rows.
    RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) override {
        ++decodeCalls;
        askedWidth = targetWidth;
        askedHeight = targetHeight;
        return m_rows;
    }
    int decodeCalls = 0;
    std::int32_t askedWidth = -1, askedHeight = -1;

private:
    Picture m_picture;
    PictureRowSource m_rows;
};

// What the dialog computes: its size rule, its copy, its encoder.
TEST(PictureConverterTest, TypicalPhotoGivesTheDialogsFile) {
    FakeReader reader(Pattern(640, 480));
    const ConvertedPicture out = ConvertPicture(reader, {});
    EXPECT_EQ(out.width, 130);
    EXPECT_EQ(out.height, 97);
    EXPECT_EQ(out.mode, LcdMode::TwoPixelsInThreeBytes);
    // 3 header bytes (mode, width, height), then 97 rows of 130 pixels at 3 bytes for 2 pixels: 3
    // + 97 * 195 = 18918. The ASSERT ends the test on a wrong size, before the header bytes are
    // indexed.
    ASSERT_EQ(out.zlv.size(), 18918u);
    EXPECT_EQ(out.zlv[0], 0x02);
    EXPECT_EQ(out.zlv[1], 0x82);
    EXPECT_EQ(out.zlv[2], 0x61);
    EXPECT_EQ(reader.askedWidth, 130);
    EXPECT_EQ(reader.askedHeight, 97);
}

TEST(PictureConverterTest, EveryFlagCombinationMatchesTheDialog) {
    // Both flags stay false wherever twoBytes is 0, even for odd widths, and no case sets both.
    // The sources of width 1 are the ones that keep an odd width.
    const struct {
        std::int32_t width, height;
        int stretch, twoBytes;
        bool adjusted, kept;  // the width made even; an odd width that could not be
    } cases[] = {
        {640, 480, 0, 0, false, false}, {480, 640, 0, 1, true, false},   {99, 77, 0, 1, true, false},
        {99, 77, 1, 0, false, false},   {1000, 3, 0, 0, false, false},   {1, 5, 0, 1, false, true},
        {131, 131, 1, 1, false, false}, {7, 300, 0, 0, false, false},    {1, 300, 0, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " stretch " + std::to_string(c.stretch) +
                     " two bytes " + std::to_string(c.twoBytes));
        const Picture source = Pattern(c.width, c.height);
        FakeReader reader(source);
        ConvertOptions options;
        options.stretchToFit = c.stretch;
        options.twoBytesPerPixel = c.twoBytes;
        const ConvertedPicture out = ConvertPicture(reader, options);
        EXPECT_EQ(out.zlv, test_support::ExpectedZlv(source, c.stretch, c.twoBytes, c.twoBytes));
        EXPECT_EQ(out.widthAdjusted, c.adjusted);
        EXPECT_EQ(out.oddWidthKept, c.kept);
        EXPECT_EQ(out.mode, LcdModeFor(c.twoBytes));
    }
}

TEST(PictureConverterTest, RefusesTooManyPixelsBeforeDecoding) {
    FakeReader reader(Pattern(40, 30));
    ConvertOptions options;
    options.maxPixels = 40 * 30 - 1;
    try {
        ConvertPicture(reader, options);
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("picture too large", 0), 0u) << e.what();
    }
    EXPECT_EQ(reader.decodeCalls, 0);

    // The limit is inclusive: 1200 pixels are refused at 1199 and accepted at 1200.
    options.maxPixels = 40 * 30;
    FakeReader exact(Pattern(40, 30));
    EXPECT_NO_THROW(ConvertPicture(exact, options));
}

TEST(PictureConverterTest, DitherNoneIsThePlainOutputAndTheOthersDiffer) {
    const Picture source = Pattern(300, 200);
    for (DitherMethod method : {DitherMethod::None, DitherMethod::FloydSteinberg, DitherMethod::Ordered}) {
        SCOPED_TRACE(static_cast<int>(method));
        FakeReader reader(source);
        ConvertOptions options;
        options.dither = method;
        const Bytes out = ConvertPicture(reader, options).zlv;
        if (method == DitherMethod::None)
            EXPECT_EQ(out, test_support::ExpectedZlv(source, 0, 0, 0));
        else
            EXPECT_NE(out, test_support::ExpectedZlv(source, 0, 0, 0));
        EXPECT_EQ(out.size(), test_support::ExpectedZlv(source, 0, 0, 0).size());
    }
}

// 0x1F is stored as level 1 by truncation and as level 2 (0x22 is nearer) by
// nearest rounding; with a dither the rounding mode changes nothing.
TEST(PictureConverterTest, NearestRoundingStoresTheNearestLevel) {
    auto convert = [](const Picture& source, LevelRounding rounding, DitherMethod dither) {
        FakeReader reader(source);
        ConvertOptions options;
        options.twoBytesPerPixel = 1;
        options.rounding = rounding;
        options.dither = dither;
        return ConvertPicture(reader, options).zlv;
    };
    // Red and green 0x1F are 31: 31 >> 4 is 1, while 31 lies 3 from 0x22 and 14 from 0x11, so
    // nearest gives 2. Blue 0x08 is level 0 either way. Each pixel takes two bytes after the
    // header 4, 2, 1.
    const Picture uniform(2, 1, {0x1F, 0x1F, 0x08});
    EXPECT_EQ(convert(uniform, LevelRounding::Truncate, DitherMethod::None), (Bytes{4, 2, 1, 0x01, 0x10, 0x01, 0x10}));
    EXPECT_EQ(convert(uniform, LevelRounding::Nearest, DitherMethod::None), (Bytes{4, 2, 1, 0x02, 0x20, 0x02, 0x20}));
    const Picture source = Pattern(300, 200);
    for (DitherMethod dither : {DitherMethod::FloydSteinberg, DitherMethod::Ordered})
        EXPECT_EQ(convert(source, LevelRounding::Nearest, dither), convert(source, LevelRounding::Truncate, dither));
}

}  // namespace
}  // namespace zelvane
