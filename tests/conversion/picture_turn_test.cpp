/*
 * Turns a small picture whose pixels all differ and compares the result with the same turn done by
 * a test helper, or with two turns made one after the other. Rotation and flip words are parsed
 * into a PictureTurn, which becomes one Orientation before any pixel moves. The last test runs the
 * same turns on encoded .zlv bytes, so header, mode and pixel order are compared together.
 */
#include "picture_turn.h"

#include <gtest/gtest.h>

#include <string>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "picture_match.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

// 3 x 2, every pixel different.
Picture Asymmetric() {
    // Red is 17, 34 or 51 by column and green 17 or 34 by row, so a pixel's colour tells where it
    // came from. The unequal sides also expose a quarter turn that forgets to swap width and
    // height.
    Picture picture(3, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(17 * (x + 1)), static_cast<std::uint8_t>(17 * (y + 1)), 0});
    return picture;
}


using test_support::SamePicture;
using test_support::TurnedByHand;

TEST(PictureTurn, FollowedIsTheOneTurnDoingBoth) {
    const Picture picture = Asymmetric();
    // All 64 ordered pairs are tried because turns do not commute: the first argument of Followed
    // is the turn applied first.
    for (int first = 1; first <= 8; ++first)
        for (int then = 1; then <= 8; ++then) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(then));
            const auto a = static_cast<Orientation>(first), b = static_cast<Orientation>(then);
            EXPECT_TRUE(SamePicture(TurnUpright(picture, Followed(a, b)), TurnUpright(TurnUpright(picture, a), b)));
        }
}

TEST(PictureTurn, RotationsAreClockwiseAndTheFlipComesAfter) {
    const Picture picture = Asymmetric();
    const std::pair<const char*, Rotation> rotations[] = {
        {"0", Rotation::None}, {"90", Rotation::Clockwise90}, {"180", Rotation::Clockwise180},
        {"270", Rotation::Clockwise270}};
    const std::pair<const char*, Flip> flips[] = {{"none", Flip::None}, {"horizontal", Flip::Horizontal},
                                                  {"vertical", Flip::Vertical}};
    for (const auto& [degrees, rotation] : rotations)
        for (const auto& [side, flip] : flips) {
            SCOPED_TRACE(std::string(degrees) + " " + side);
            PictureTurn turn;
            ASSERT_TRUE(ParseRotation(degrees, turn.rotation));
            ASSERT_TRUE(ParseFlip(side, turn.flip));
            EXPECT_EQ(turn.rotation, rotation);
            EXPECT_EQ(turn.flip, flip);
            EXPECT_TRUE(SamePicture(TurnUpright(picture, TurnOrientation(turn)), TurnedByHand(picture, std::stoi(degrees), flip)));
        }
    Rotation rotation = Rotation::None;
    Flip flip = Flip::None;
    // Words must match exactly: a trailing space, a sign, a full circle or a capital letter is
    // refused rather than tidied up.
    for (const char* bad : {"45", "-90", "360", "", "90 "})
        EXPECT_FALSE(ParseRotation(bad, rotation)) << bad;
    for (const char* bad : {"diagonal", "", "Horizontal"})
        EXPECT_FALSE(ParseFlip(bad, flip)) << bad;
}

// A .zlv is turned as its picture and stays in its mode.
TEST(PictureTurn, AZlvIsTurnedInItsOwnMode) {
    Picture picture(4, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(17 * x), static_cast<std::uint8_t>(17 * (y + 4)), 0x88});
    const PictureTurn quarter{Rotation::Clockwise90, Flip::None};
    const std::vector<std::uint8_t> mode4 = EncodeLcdBitmap(picture, LcdMode::OnePixelInTwoBytes);
    EXPECT_EQ(TurnedZlv(mode4, quarter), EncodeLcdBitmap(TurnedByHand(picture, 90, Flip::None), LcdMode::OnePixelInTwoBytes));
    const PictureTurn mirror{Rotation::None, Flip::Horizontal};
    const std::vector<std::uint8_t> mode2 = EncodeLcdBitmap(picture, LcdMode::TwoPixelsInThreeBytes);
    EXPECT_EQ(TurnedZlv(mode2, mirror), EncodeLcdBitmap(TurnedByHand(picture, 0, Flip::Horizontal), LcdMode::TwoPixelsInThreeBytes));
    EXPECT_EQ(TurnedZlv(mode2, {}), mode2);
    // The header promises 4 x 2 pixels in mode 2, which take 12 bytes, but only one follows.
    EXPECT_THROW(TurnedZlv({2, 4, 2, 0}, quarter), MalformedLcdBitmapError);
}

}  // namespace
}  // namespace zelvane
