#include "preview_size.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

struct FitCase {
    std::int32_t sourceWidth, sourceHeight;
    int stretch, twoBytes;
    PreviewSize expected;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.sourceWidth << "x" << c.sourceHeight << (c.stretch ? " stretch" : "")
               << (c.twoBytes ? " two-bytes" : "");
}

class FitPreviewSizeTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitPreviewSizeTest, GivesTargetSize) {
    const FitCase& c = GetParam();
    const PreviewSize size = FitPreviewSize(c.sourceWidth, c.sourceHeight, c.stretch, c.twoBytes);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
    EXPECT_EQ(size.widthAdjusted, c.expected.widthAdjusted);
}

INSTANTIATE_TEST_SUITE_P(WorkedTable, FitPreviewSizeTest, testing::Values(
    FitCase{640, 480, 0, 0, {130, 97, false}},
    FitCase{480, 640, 0, 0, {97, 130, false}},
    FitCase{480, 640, 0, 1, {96, 130, true}},
    FitCase{100, 50, 0, 0, {100, 50, false}},
    FitCase{131, 131, 0, 0, {130, 130, false}},
    FitCase{129, 131, 0, 0, {128, 130, false}},
    FitCase{50, 400, 0, 0, {16, 130, false}},
    FitCase{99, 77, 0, 1, {98, 77, true}},
    FitCase{1000, 1, 0, 0, {130, 0, false}},
    FitCase{1600, 1200, 1, 1, {130, 130, false}}));

INSTANTIATE_TEST_SUITE_P(EdgeCases, FitPreviewSizeTest, testing::Values(
    // Exactly the panel edge is not scaled: the tests are strictly greater.
    FitCase{130, 130, 0, 0, {130, 130, false}},
    FitCase{130, 50, 0, 0, {130, 50, false}},
    FitCase{50, 130, 0, 0, {50, 130, false}},
    // Step 3 divides by the height step 2 truncated: 400 x 521 -> 130 x 169 -> 100 x 130
    // (the exact quotient would give 99).
    FitCase{400, 521, 0, 0, {100, 130, false}},
    // Stretch gives 130 x 130 from any size, even, so never adjusted.
    FitCase{1, 1, 1, 0, {130, 130, false}},
    FitCase{3, 999, 1, 1, {130, 130, false}},
    // Thin pictures keep the rule's 0.
    FitCase{300, 100000, 0, 0, {0, 130, false}},
    FitCase{1, 1, 0, 1, {0, 1, true}},
    FitCase{1, 200, 0, 1, {0, 130, false}},  // the width is 0, already even
    // Odd widths stay odd without the two-bytes flag.
    FitCase{99, 77, 0, 0, {99, 77, false}},
    FitCase{0, 0, 0, 0, {0, 0, false}}));

// width x 130 formed in 32 bits would overflow beyond about 16.5 million.
INSTANTIATE_TEST_SUITE_P(HugeSources, FitPreviewSizeTest, testing::Values(
    FitCase{20000000, 20000000, 0, 0, {130, 130, false}},
    FitCase{20000000, 10000000, 0, 0, {130, 65, false}},
    FitCase{2147483647, 2147483647, 0, 1, {130, 130, false}},
    FitCase{10000000, 2147483647, 0, 0, {0, 130, false}}));

TEST(PreviewCopySize, KeepsSourceSideOnlyWithinThePanel) {
    const struct {
        std::int32_t sourceWidth, sourceHeight, copyWidth, copyHeight;
    } cases[] = {
        {640, 480, 130, 97},       // nothing thin: the rule's size
        {1000, 1, 130, 1},         // rule height 0, source 1 high: kept
        {300, 100000, 1, 130},     // rule width 0, source 300 wide: 1, not 300
        {100000, 200, 130, 1},     // rule height 0 from a source taller than the panel
        {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight));
        const PreviewSize rule = FitPreviewSize(c.sourceWidth, c.sourceHeight, 0, 0);
        const CopySize copy = PreviewCopySize(rule, c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(copy.width, c.copyWidth);
        EXPECT_EQ(copy.height, c.copyHeight);
    }
    // Two bytes per pixel on a one-pixel-wide picture: rule width 0, the source's 1 is kept.
    const CopySize thin = PreviewCopySize(FitPreviewSize(1, 50, 0, 1), 1, 50);
    EXPECT_EQ(thin.width, 1);
    EXPECT_EQ(thin.height, 50);
}

}  // namespace
}  // namespace zelvane
