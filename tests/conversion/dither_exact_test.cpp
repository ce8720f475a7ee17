// Floyd-Steinberg worked by hand on tiny pictures: the statistical tests let
// a mis-weighted share or a share sent to the wrong neighbour through, these
// tables do not.
//
// The arithmetic of dither.cpp, in sixteenths of a channel unit:
//   wanted = 16 v + carried error,  level = (wanted + 136) / 272 (0 ... 15),
//   output = 17 level,  error e = wanted - 272 level,
//   right 7e/16, below-left 3e/16, below 5e/16 (each truncated toward zero),
//   below-right the rest; rows left to right, top to bottom; a share past
//   the picture's edge is dropped.
// Every channel carries the same values, so each is checked against one table.

#include "dither.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace zelvane {
namespace {

using Rows = std::vector<std::vector<int>>;

Picture Grey(const Rows& rows) {
    Picture picture(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const auto v = static_cast<std::uint8_t>(rows[y][x]);
            picture.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), {v, v, v});
        }
    return picture;
}

struct ExactCase {
    const char* name;
    Rows source, dithered;
};
void PrintTo(const ExactCase& exact, std::ostream* out) { *out << exact.name; }

class FloydSteinbergExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(FloydSteinbergExactTest, MatchesTheHandWorking) {
    Picture picture = Grey(GetParam().source);
    DitherToPanelLevels(picture, DitherMethod::FloydSteinberg);
    const Rows& expected = GetParam().dithered;
    for (std::size_t y = 0; y < expected.size(); ++y)
        for (std::size_t x = 0; x < expected[y].size(); ++x) {
            const Rgb p = picture.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            EXPECT_EQ(p, (Rgb{static_cast<std::uint8_t>(expected[y][x]), static_cast<std::uint8_t>(expected[y][x]),
                              static_cast<std::uint8_t>(expected[y][x])}))
                << "pixel (" << x << ", " << y << ")";
        }
}

// 3 x 2. (x,y) value: carried -> wanted, level, error -> R, BL, B, BR
//   (0,0) 144:   0 -> 2304,  8 (136),  128 -> R  56, BL  24 (dropped), B  40, BR   8
//   (1,0) 107:  56 -> 1768,  7 (119), -136 -> R -59, BL -25, B -42, BR -10
//   (2,0)  76: -59 -> 1157,  4  (68),   69 -> R  30 (dropped), BL 12, B 21, BR 6 (dropped)
//   (0,1)  77: 40 - 25 = 15 -> 1247, 5 (85), -113 -> R -49, B, BL, BR dropped (last row)
//   (1,1) 175: -42 + 8 + 12 - 49 = -71 -> 2729, 10 (170), 9 -> R 3
//   (2,1)  93: 21 - 10 + 3 = 14 -> 1502, 6 (102)
// With 7 and 5 swapped (1,0) is carried 40, not 56: 1752, level 6 (102).
// With BL and BR swapped (2,1) ends at 85.
const ExactCase kThreeByTwo{"three_by_two", {{144, 107, 76}, {77, 175, 93}}, {{136, 119, 68}, {85, 170, 102}}};

// 4 x 3.
//   (0,0)  42:   0 ->  672,  2  (34),  128 -> R  56, BL 24 (dropped), B  40, BR   8
//   (1,0)  60:  56 -> 1016,  4  (68),  -72 -> R -31, BL -13, B -22, BR  -6
//   (2,0) 114: -31 -> 1793,  7 (119), -111 -> R -48, BL -20, B -34, BR  -9
//   (3,0) 111: -48 -> 1728,  6 (102),   96 -> R 42 (dropped), BL 18, B 30, BR 6 (dropped)
//   (0,1) 192: 40 - 13 = 27 -> 3099, 11 (187), 107 -> R 46, BL 20 (dropped), B 33, BR 8
//   (1,1) 175: 8 - 22 - 20 + 46 = 12 -> 2812, 10 (170), 92 -> R 40, BL 17, B 28, BR 7
//   (2,1) 195: -6 - 34 + 18 + 40 = 18 -> 3138, 12 (204), -126 -> R -55, BL -23, B -39, BR -9
//   (3,1)  29: -9 + 30 - 55 = -34 -> 430, 2 (34), -114 -> BL -21, B -35
//   (0,2)  39: 33 + 17 = 50 -> 674, 2 (34), 130 -> R 56
//   (1,2)  90: 8 + 28 - 23 + 56 = 69 -> 1509, 6 (102), -123 -> R -53
//   (2,2)  29: 7 - 39 - 21 - 53 = -106 -> 358, 1 (17), 86 -> R 37
//   (3,2)  94: -9 - 35 + 37 = -7 -> 1497, 6 (102)
const ExactCase kFourByThree{"four_by_three",
                             {{42, 60, 114, 111}, {192, 175, 195, 29}, {39, 90, 29, 94}},
                             {{34, 68, 119, 102}, {187, 170, 204, 34}, {34, 102, 17, 102}}};

INSTANTIATE_TEST_SUITE_P(HandWorked, FloydSteinbergExactTest, ::testing::Values(kThreeByTwo, kFourByThree),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvane
