/*
 * Checks both sides of reduced-size JPEG decoding: which scale, in eighths, is chosen for a source
 * and a target size, and that small pictures come out as a full libjpeg decode followed by
 * ResizePicture. The pixel test sends encoded JPEGs through OpenMemory, FitPicture and
 * DecodeFittedPicture, while the scale test calls JpegScaleEighths with bare sizes and needs no
 * file.
 */
#include "jpeg_picture_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitted_picture.h"
#include "jpeg_files.h"
#include "picture_decoder.h"
#include "resample.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

// A picture that fits the panel, or nearly, is decoded at full size: its
// copy is exactly libjpeg's full decode, fitted.
TEST(JpegScaleTest, SmallPicturesGiveExactlyTheFullDecodeFitted) {
    // The sizes up to 8 x 8 stay within one JPEG block, those around 130 lie just below, at and
    // above the panel's limit, and the last three are thin strips, where one side has almost no
    // samples.
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    for (std::int32_t w = 1; w <= 8; ++w)
        for (std::int32_t h = 1; h <= 8; ++h)
            sizes.push_back({w, h});
    for (std::int32_t w = 129; w <= 131; ++w)
        for (std::int32_t h = 129; h <= 131; ++h)
            sizes.push_back({w, h});
    sizes.insert(sizes.end(), {{131, 1}, {1, 131}, {131, 7}});
    auto decoder = CreatePlatformPictureDecoder();
    for (const auto& [w, h] : sizes)
        for (const bool fullChroma : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (fullChroma ? " 4:4:4" : " 4:2:0"));
            const test_support::Bytes jpeg = test_support::EncodeJpeg(test_support::MakeTestCard(w, h), 90, fullChroma);
            auto reader = decoder->OpenMemory(jpeg.data(), jpeg.size(), DecodeLimits{});
            const PictureFit fit = FitPicture(*reader, 0, 0);
            const Picture copy = DecodeFittedPicture(*reader, fit);
            const Picture expected =
                ResizePicture(test_support::DecodeJpegByLibjpeg(jpeg), fit.copy.width, fit.copy.height);
            ASSERT_EQ(copy.Width(), expected.Width());
            ASSERT_EQ(copy.Height(), expected.Height());
            for (std::int32_t y = 0; y < copy.Height(); ++y)
                for (std::int32_t x = 0; x < copy.Width(); ++x)
                    ASSERT_EQ(copy.PixelAt(x, y), expected.PixelAt(x, y)) << "at " << x << "," << y;
        }
}

// 1/8 when that leaves at least 5.5 samples a target pixel on both sides,
// 2/8 or 4/8 when that leaves 8, else the full picture.
TEST(JpegScaleTest, PicksTheSmallestMeanScaleWithEnoughSamplesATargetPixel) {
    // Pairs one pixel apart pin each limit. For 130 x 86, 5720 x 3784 at 1/8 is 715 x 473, exactly
    // 5.5 samples each way, so losing one pixel on either side moves it to 2/8. Both sides must
    // pass: 12000 x 8 has plenty of columns, but its single target row gets only 4 samples even at
    // 4/8, so it is decoded in full.
    const struct {
        std::int32_t sw, sh, tw, th;
        int eighths;
    } cases[] = {
        {6000, 4000, 130, 86, 1}, {5720, 3784, 130, 86, 1}, {5719, 3784, 130, 86, 2}, {5720, 3783, 130, 86, 2},
        {4160, 2752, 130, 86, 2}, {4159, 2752, 130, 86, 4}, {4160, 2751, 130, 86, 4}, {4000, 3000, 130, 97, 4},
        {2080, 1376, 130, 86, 4}, {2079, 1376, 130, 86, 8}, {2000, 1333, 130, 86, 8}, {6000, 4000, 130, 130, 4},
        {640, 480, 130, 97, 8},   {131, 98, 130, 97, 8},    {100, 100, 100, 100, 8}, {12000, 8, 130, 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th));
        EXPECT_EQ(JpegScaleEighths(c.sw, c.sh, c.tw, c.th), c.eighths);
    }
}

}  // namespace
}  // namespace zelvane
