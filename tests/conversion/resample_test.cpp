/*
 * Checks that resizing gives the exactly weighted mean of the source samples, rounded once with
 * halves going up. Small cases are worked by hand, larger ones are held against a floating-point
 * average, and generated row sources cover read order and sums beyond 32 bits. Resizing pulls rows
 * from a RowSource, while ResampleAccumulator has rows pushed into it in bands; both routes must
 * give identical pixels. The small helpers build one-row pictures and transpose them, so one list
 * of expected numbers serves both axes.
 */
#include "resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace zelvane {
namespace {

// Makes a picture one row high, with each value in all three channels, so that reading back a
// single channel is enough. Values must lie in 0 to 255, since the cast would wrap others.
Picture GreyRow(std::vector<int> values) {
    Picture picture(static_cast<std::int32_t>(values.size()), 1);
    for (std::size_t x = 0; x < values.size(); ++x) {
        const auto v = static_cast<std::uint8_t>(values[x]);
        picture.SetPixel(static_cast<std::int32_t>(x), 0, {v, v, v});
    }
    return picture;
}

// Lists the values row by row. A one-row picture and its one-column transpose therefore give the
// same list.
std::vector<int> RedValues(const Picture& picture) {
    std::vector<int> values;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            values.push_back(picture.PixelAt(x, y).red);
    return values;
}

// Swaps the axes: pixel (x, y) goes to (y, x), turning a row into a column with the same order of
// samples.
Picture Transposed(const Picture& picture) {
    Picture result(picture.Height(), picture.Width());
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            result.SetPixel(y, x, picture.PixelAt(x, y));
    return result;
}

// One resize along a single axis, where expected holds targetLength values.
struct LineCase {
    const char* name;
    std::vector<int> source;
    std::int32_t targetLength;
    std::vector<int> expected;
};

// Hand-computed along one axis; each case runs along x and, transposed, along y.
TEST(ResizePicture, WeighsSourceSamplesExactly) {
    // In the 3:2 case each target covers 1.5 samples: (0 x 1 + 90 x 0.5) / 1.5 = 30 and (90 x 0.5
    // + 180 x 1) / 1.5 = 150. Enlarging 2 to 4 puts the target centres at -0.25, 0.25, 0.75 and
    // 1.25 in source samples; the outer two are clamped to the end samples, giving 0, 25, 75 and
    // 100.
    const LineCase cases[] = {
        {"2:1 averages pairs", {10, 20, 200, 100}, 2, {15, 150}},
        {"3:2 uses area weights 2/3 and 1/3", {0, 90, 180}, 2, {30, 150}},
        {"halves round up", {0, 1}, 1, {1}},
        {"all to one", {0, 255, 255, 0, 0}, 1, {102}},
        {"same size copies", {7, 8, 9}, 3, {7, 8, 9}},
        {"bilinear 2 -> 4 clamps the ends", {0, 100}, 4, {0, 25, 75, 100}},
        {"one sample enlarged", {42}, 3, {42, 42, 42}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture row = GreyRow(c.source);
        EXPECT_EQ(RedValues(ResizePicture(row, c.targetLength, 1)), c.expected) << "along x";
        EXPECT_EQ(RedValues(ResizePicture(Transposed(row), 1, c.targetLength)), c.expected) << "along y";
    }
}

// A last sample standing for part of one (a reduced-scale JPEG's padded
// edge) weighs as much as it covers; each case runs along x and along y.
TEST(ResizePicture, WeighsAPartialLastSampleByWhatItCovers) {
    const struct {
        const char* name;
        std::vector<int> source;
        // A full sample counts as parts units and the last one as lastParts. With 2 and 1, three
        // samples span 5 units, so two targets get 2.5 each: (2 x 0 + 0.5 x 100) / 2.5 = 20 and
        // (1.5 x 100 + 1 x 250) / 2.5 = 160.
        std::int32_t parts, lastParts, targetLength;
        std::vector<int> expected;
    } cases[] = {
        {"half a sample: weights 2:2:1", {0, 100, 250}, 2, 1, 1, {90}},
        {"2.5 samples to 2: 2 + 0.5 and 1.5 + 1 parts", {0, 100, 250}, 2, 1, 2, {20, 160}},
        {"a whole last sample is no partial one", {0, 100, 250}, 8, 8, 1, {117}},
        {"3/8 of the last of 9, to 2", {8, 8, 8, 8, 8, 8, 8, 8, 248}, 8, 3, 2, {8, 29}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture row = GreyRow(c.source);
        PictureRowSource alongX(row);
        // The last two numbers are the last sample's parts along x and along y. The axis not under
        // test has a single sample, whose weight cancels out, so 1 is fine there.
        EXPECT_EQ(RedValues(ResizePicture(alongX, c.targetLength, 1, {c.parts, c.lastParts, 1})), c.expected);
        const Picture column = Transposed(row);
        PictureRowSource alongY(column);
        EXPECT_EQ(RedValues(ResizePicture(alongY, 1, c.targetLength, {c.parts, 1, c.lastParts})), c.expected);
    }
    const Picture pair = GreyRow({1, 2});
    PictureRowSource rows(pair);
    // A last sample cannot cover more than a whole one: 3 parts of 2 is refused.
    EXPECT_THROW(ResizePicture(rows, 1, 1, {2, 3, 1}), std::invalid_argument);
}

TEST(ResizePicture, AveragesBlocksPerChannel) {
    Picture source(4, 2);
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            source.SetPixel(x, y, colours[(x + y) % 4]);
    const Picture result = ResizePicture(source, 2, 1);
    ASSERT_EQ(result.Width(), 2);
    ASSERT_EQ(result.Height(), 1);
    // Left block: red, green / green, blue; right block: blue, white / white, red.
    EXPECT_EQ(result.PixelAt(0, 0), (Rgb{64, 128, 64}));
    // Red here is (0 + 255 + 255 + 255) / 4 = 191.25, so 191. Rounding after the first axis as
    // well would turn 127.5 into 128 and end at 192, so this pins down that rounding happens once,
    // after both axes.
    EXPECT_EQ(result.PixelAt(1, 0), (Rgb{191, 128, 191}));
}

TEST(ResizePicture, ConstantPictureStaysConstant) {
    const Rgb colour{17, 99, 201};
    // Uneven ratios, shrinking and enlarging. If the weights of a target pixel did not add up to
    // exactly what the sum is divided by, the flat colour would drift.
    const struct {
        std::int32_t w, h, tw, th;
    } cases[] = {{640, 480, 130, 97}, {7, 5, 130, 130}, {131, 3, 130, 2}, {1000, 1, 130, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Picture result = ResizePicture(Picture(c.w, c.h, colour), c.tw, c.th);
        ASSERT_EQ(result.Width(), c.tw);
        ASSERT_EQ(result.Height(), c.th);
        for (std::int32_t y = 0; y < c.th; ++y)
            for (std::int32_t x = 0; x < c.tw; ++x)
                ASSERT_EQ(result.PixelAt(x, y), colour) << x << "," << y;
    }
}

// A target side of 0 means the source's own side, separately for width and height; a negative side
// is an error.
TEST(ResizePicture, ZeroKeepsSourceDimension) {
    const Picture source(1000, 1, Rgb{1, 2, 3});
    const Picture wide = ResizePicture(source, 130, 0);
    EXPECT_EQ(wide.Width(), 130);
    EXPECT_EQ(wide.Height(), 1);
    const Picture both = ResizePicture(Picture(5, 4), 0, 0);
    EXPECT_EQ(both.Width(), 5);
    EXPECT_EQ(both.Height(), 4);
    EXPECT_THROW(ResizePicture(source, -1, 10), std::invalid_argument);
}

// Blocks of one colour aligned to the scale come out as those colours exactly.
TEST(ResizePicture, AlignedBlocksKeepTheirColours) {
    Picture source(640, 480);
    for (std::int32_t y = 0; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x)
            source.SetPixel(x, y, {static_cast<std::uint8_t>(x / 320 * 255), static_cast<std::uint8_t>(y / 240 * 255), 0});
    const Picture result = ResizePicture(source, 2, 2);
    EXPECT_EQ(result.PixelAt(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(result.PixelAt(1, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(result.PixelAt(0, 1), (Rgb{0, 255, 0}));
    EXPECT_EQ(result.PixelAt(1, 1), (Rgb{255, 255, 0}));
}

// An independent floating-point area average; the integer result rounds the same
// exact value, so they may differ only where that value sits on a half.
TEST(ResizePicture, ShrinkMatchesFloatingPointAreaAverage) {
    // A fixed seed makes a failure repeatable. 37 to 10 and 23 to 7 are not whole ratios, so
    // target edges cut through samples.
    std::mt19937 random(1234);
    Picture source(37, 23);
    for (std::int32_t y = 0; y < 23; ++y)
        for (std::int32_t x = 0; x < 37; ++x)
            source.SetPixel(x, y, {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                   static_cast<std::uint8_t>(random())});
    const std::int32_t tw = 10, th = 7;
    const Picture result = ResizePicture(source, tw, th);
    const double sx = 37.0 / tw, sy = 23.0 / th;
    for (std::int32_t oy = 0; oy < th; ++oy)
        for (std::int32_t ox = 0; ox < tw; ++ox) {
            double sum = 0;
            for (std::int32_t y = 0; y < 23; ++y)
                for (std::int32_t x = 0; x < 37; ++x) {
                    // The length of sample x, spanning x to x + 1, that lies inside target ox; it
                    // is negative when they do not meet, hence the clamp to 0. With sx = 3.7 and
                    // ox = 0, sample 3 gives min(4, 3.7) - max(3, 0) = 0.7.
                    const double wx = std::max(0.0, std::min(x + 1.0, (ox + 1) * sx) - std::max(double(x), ox * sx));
                    const double wy = std::max(0.0, std::min(y + 1.0, (oy + 1) * sy) - std::max(double(y), oy * sy));
                    sum += wx * wy * source.PixelAt(x, y).green;
                }
            const double expected = sum / (sx * sy);
            // Rounding to an integer can move the value by up to a half; the extra 1e-9 absorbs
            // floating-point error in the reference sum.
            EXPECT_NEAR(result.PixelAt(ox, oy).green, expected, 0.5 + 1e-9) << ox << "," << oy;
        }
}

// Rows must be read once each, top to bottom: a streaming decoder depends on it.
class CountingSource : public RowSource {
public:
    CountingSource(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        EXPECT_EQ(y, m_nextRow) << "rows out of order";
        // Set from y rather than counted up, so the check carries on from the row actually asked
        // for and one stray read does not make all later ones fail.
        m_nextRow = y + 1;
        for (std::int32_t x = 0; x < m_width; ++x)
            pixels[x] = {static_cast<std::uint8_t>(y), 0, 0};
    }
    // One past the last row read. It equals the number of rows read only as long as the order
    // check in ReadRow has held.
    std::int32_t rowsRead() const { return m_nextRow; }

private:
    std::int32_t m_width, m_height, m_nextRow = 0;
};

TEST(ResizePicture, ReadsEachSourceRowOnceInOrder) {
    const struct {
        std::int32_t tw, th;
    } cases[] = {{13, 10}, {130, 130}};  // shrinking and enlarging in y
    for (const auto& c : cases) {
        SCOPED_TRACE(c.th);
        CountingSource source(50, 100);
        ResizePicture(source, c.tw, c.th);
        // Together with the order check, 100 means no row was skipped, repeated or left unread.
        // When enlarging, neighbouring target rows share source rows, so the resizer has to keep
        // those itself instead of asking again.
        EXPECT_EQ(source.rowsRead(), 100);
    }
}

// Sides past 16.8 million samples: sums that no longer fit 32 bits.
// Black in the first half, white in the second, along x or along y.
class HalvesSource : public RowSource {
public:
    HalvesSource(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override {
        for (std::int32_t x = 0; x < m_width; ++x) {
            // A height of 1 selects the split along x; any other height splits along y. Pixels are
            // computed on request, so the 17 million samples need no stored picture.
            const bool white = m_height == 1 ? x >= m_width / 2 : y >= m_height / 2;
            pixels[x] = white ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        }
    }

private:
    std::int32_t m_width, m_height;
};

TEST(ResizePicture, VeryLongSidesKeepExactSums) {
    // 255 x 17,000,000 = 4,335,000,000 is more than 2^32 = 4,294,967,296. The colour changes at
    // sample 8,500,000, which is exactly where target 65 of 130 begins, so no target pixel is a
    // blend and a wrapped sum would show plainly.
    HalvesSource wide(17000000, 1);
    const Picture across = ResizePicture(wide, 130, 1);
    for (std::int32_t x = 0; x < 130; ++x)
        ASSERT_EQ(across.PixelAt(x, 0).red, x < 65 ? 0 : 255) << x;
    HalvesSource tall(1, 17000000);
    const Picture down = ResizePicture(tall, 1, 130);
    for (std::int32_t y = 0; y < 130; ++y)
        ASSERT_EQ(down.PixelAt(0, y).green, y < 65 ? 0 : 255) << y;
}

// Rows added in bands (runs within one target row summed first) give the
// bytes of rows added one at a time: shrinking by whole and fractional
// factors, keeping and enlarging, bands of 1, 7 and all rows.
TEST(ResampleAccumulator, BandsOfRowsGiveWhatSingleRowsGive) {
    std::mt19937 random(11);
    const struct {
        std::int32_t w, h, tw, th;
    } cases[] = {{3, 400, 2, 7}, {1, 1000, 1, 130}, {5, 97, 5, 97}, {4, 9, 4, 20}, {7, 260, 3, 130}, {100, 50, 30, 7}};
    for (const auto& c : cases) {
        Picture source(c.w, c.h);
        for (std::int32_t y = 0; y < c.h; ++y)
            for (std::int32_t x = 0; x < c.w; ++x)
                source.SetPixel(x, y, {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random())});
        const Picture expected = ResizePicture(source, c.tw, c.th);
        // Bands of 7 often end inside a target row: at 260 to 130 each target row takes two source
        // rows, so the first band stops halfway through target row 3. The partial sum must carry
        // over to the next band.
        for (const std::int32_t band : {1, 7, c.h}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.th) +
                         " rows, bands of " + std::to_string(band));
            ResampleAccumulator accumulator(c.w, c.h, c.tw, c.th);
            for (std::int32_t top = 0; top < c.h; top += band)
                accumulator.AddRows(top, std::min(band, c.h - top), source.Row(top));
            const Picture actual = accumulator.Finish();
            for (std::int32_t y = 0; y < c.th; ++y)
                for (std::int32_t x = 0; x < c.tw; ++x)
                    ASSERT_EQ(actual.PixelAt(x, y), expected.PixelAt(x, y)) << x << "," << y;
        }
    }
}

TEST(Picture, RefusesSizesItCannotHold) {
    EXPECT_THROW(Picture(-1, 5), std::invalid_argument);
    // Nearly 2^62 pixels: the size must be refused as such, since a failed allocation would throw
    // another type and fail the test.
    EXPECT_THROW(Picture(2147483647, 2147483647), std::length_error);
}

}  // namespace
}  // namespace zelvane
