#include "dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zelvane {
namespace {

// A smooth left-to-right gradient, one step of the 8-bit scale per column,
// with the three channels running differently so a mixed-up channel shows.
Picture Gradient() {
    Picture picture(256, 32);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x),
                                    static_cast<std::uint8_t>(x / 2 + 64)});
    return picture;
}

int ChannelOf(Rgb p, int c) { return c == 0 ? p.red : c == 1 ? p.green : p.blue; }

// Mean over columns [x0, x0 + 8) and all rows, in panel levels: the source
// measured as c / 17 (level q shows as q x 17), the output as c >> 4, which
// is what the encoder keeps.
double SourceMean(const Picture& p, std::int32_t x0, int c) {
    double sum = 0;
    for (std::int32_t y = 0; y < p.Height(); ++y)
        for (std::int32_t x = x0; x < x0 + 8; ++x)
            sum += ChannelOf(p.PixelAt(x, y), c) / 17.0;
    return sum / (8.0 * p.Height());
}
double StoredMean(const Picture& p, std::int32_t x0, int c) {
    double sum = 0;
    for (std::int32_t y = 0; y < p.Height(); ++y)
        for (std::int32_t x = x0; x < x0 + 8; ++x)
            sum += ChannelOf(p.PixelAt(x, y), c) >> 4;
    return sum / (8.0 * p.Height());
}

// The largest |stored - source| region mean over the picture and channels.
double WorstRegionBias(const Picture& source, const Picture& out) {
    double worst = 0;
    for (std::int32_t x0 = 0; x0 < source.Width(); x0 += 8)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(StoredMean(out, x0, c) - SourceMean(source, x0, c)));
    return worst;
}

TEST(DitherTest, NoneLeavesThePictureAlone) {
    const Picture source = Gradient();
    Picture out = source;
    DitherToPanelLevels(out, DitherMethod::None);
    for (std::int32_t y = 0; y < source.Height(); ++y)
        for (std::int32_t x = 0; x < source.Width(); ++x)
            ASSERT_EQ(out.PixelAt(x, y), source.PixelAt(x, y));
}

TEST(DitherTest, TruncationIsBiasedOnTheGradient) {
    // The reference the dithering tests beat: plain c >> 4 drifts by most of a level.
    const Picture source = Gradient();
    EXPECT_GT(WorstRegionBias(source, source), 0.6);
}

class DitherMethodTest : public ::testing::TestWithParam<DitherMethod> {};

TEST_P(DitherMethodTest, RegionMeansStayWithinHalfALevel) {
    const Picture source = Gradient();
    Picture out = source;
    DitherToPanelLevels(out, GetParam());
    EXPECT_LT(WorstRegionBias(source, out), 0.5);
}

TEST_P(DitherMethodTest, OutputHoldsOnlyPanelLevels) {
    Picture out = Gradient();
    DitherToPanelLevels(out, GetParam());
    for (std::int32_t y = 0; y < out.Height(); ++y)
        for (std::int32_t x = 0; x < out.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(ChannelOf(out.PixelAt(x, y), c) % 17, 0) << x << "," << y;
}

TEST_P(DitherMethodTest, ExtremesAndExactLevelsStay) {
    // Black, white and any q x 17 need no dithering and must not get any.
    for (int level : {0, 1, 8, 14, 15}) {
        SCOPED_TRACE(level);
        const auto c = static_cast<std::uint8_t>(level * 17);
        Picture out(9, 9, {c, c, c});
        DitherToPanelLevels(out, GetParam());
        for (std::int32_t y = 0; y < 9; ++y)
            for (std::int32_t x = 0; x < 9; ++x)
                ASSERT_EQ(out.PixelAt(x, y), (Rgb{c, c, c}));
    }
}

TEST_P(DitherMethodTest, EmptyPictureIsFine) {
    Picture out(0, 5);
    DitherToPanelLevels(out, GetParam());
    EXPECT_EQ(out.Width(), 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, DitherMethodTest,
                         ::testing::Values(DitherMethod::FloydSteinberg, DitherMethod::Ordered));

}  // namespace
}  // namespace zelvane
