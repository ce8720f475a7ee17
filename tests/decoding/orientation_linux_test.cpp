// Photos stand upright in zlvconvert: one asymmetric picture stored under
// each of the eight orientations, as PNG (eXIf), JPEG (Exif in either byte
// order) and TIFF (its own tag), must convert to exactly the bytes of the
// same picture stored upright; damaged or misplaced tags change nothing, and
// --keep-orientation gives the stored pixels. --rotate and --flip then turn
// the upright picture: exactly the bytes of a picture turned beforehand.
#include <gtest/gtest.h>

#include <string>

#include "expected_output.h"
#include "fitted_picture.h"
#include "oriented_files.h"
#include "picture_converter.h"
#include "picture_decoder.h"
#include "picture_encoders.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

using test_support::Bytes;
using test_support::OrientedFormat;

ConvertedPicture Convert(const Bytes& file, ConvertOptions options = {}) {
    const auto decoder = CreatePlatformPictureDecoder();
    auto reader = decoder->OpenMemory(file.data(), file.size(), {});
    return ConvertPicture(*reader, options);
}

Orientation StoredOrientationOf(const Bytes& file, PictureDecoder& decoder) {
    return decoder.OpenMemory(file.data(), file.size(), {})->StoredOrientation();
}

ConvertOptions Options(int twoBytes, OrientationUse use = OrientationUse::Apply) {
    ConvertOptions options;
    options.twoBytesPerPixel = twoBytes;
    options.orientation = use;
    return options;
}

std::string Named(const test_support::OrientedFile& file, int twoBytes) {
    return file.name + (twoBytes ? " two bytes" : " plain");
}

TEST(Orientation, EveryTagInEveryFormatConvertsToTheUprightPicture) {
    const auto decoder = CreatePlatformPictureDecoder();
    for (const auto& file : test_support::OrientationTable()) {
        const Bytes upright = test_support::UprightFileFor(file.format);
        EXPECT_EQ(StoredOrientationOf(file.file, *decoder), file.orientation) << file.name;
        for (int twoBytes : {0, 1}) {
            SCOPED_TRACE(Named(file, twoBytes));
            const ConvertedPicture got = Convert(file.file, Options(twoBytes));
            EXPECT_EQ(got.zlv, Convert(upright, Options(twoBytes)).zlv);
            // The upright picture's own pixels, through the core: exact for
            // JPEG too, as the block card keeps each channel mid-level.
            EXPECT_EQ(got.zlv, test_support::ExpectedZlv(test_support::UprightPictureFor(file.format), 0, twoBytes,
                                                          twoBytes));
        }
    }
}

TEST(Orientation, KeepOrientationGivesTheStoredPixels) {
    for (const auto& file : test_support::OrientationTable()) {
        SCOPED_TRACE(file.name);
        const Bytes stored = test_support::StoredFileFor(file.format, file.orientation);
        EXPECT_EQ(Convert(file.file, Options(0, OrientationUse::KeepStored)).zlv, Convert(stored).zlv);
    }
}

// 400 x 300 fits as 130 x 97; turned a quarter either way it is 97 x 130.
// Only the header is read: the rule needs no pixels.
TEST(Orientation, QuarterTurnsSwapTheFittedSize) {
    const auto decoder = CreatePlatformPictureDecoder();
    const Bytes png = test_support::EncodePngRgb(Picture(400, 300, Rgb{10, 20, 30}));
    for (std::uint16_t tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE("orientation " + std::to_string(tag));
        const Bytes file = test_support::WithPngExif(png, test_support::ExifBlock(tag, test_support::ByteOrder::Little));
        const auto reader = decoder->OpenMemory(file.data(), file.size(), {});
        const bool quarter = tag >= 5;
        const PictureFit fit = FitPicture(*reader, 0, 0);
        EXPECT_EQ(fit.rule.width, quarter ? 97 : 130);
        EXPECT_EQ(fit.rule.height, quarter ? 130 : 97);
        EXPECT_EQ(UprightWidth(*reader), quarter ? 300 : 400);
        const PictureFit kept = FitPicture(*reader, 0, 0, OrientationUse::KeepStored);
        EXPECT_EQ(kept.rule.width, 130);
        EXPECT_EQ(kept.rule.height, 97);
    }
}

// Damage a tag in each way a stranger's file may: the picture converts as
// stored, as if it had no tag.
TEST(Orientation, ADamagedOrMisplacedTagChangesNothing) {
    using test_support::ByteOrder;
    const Picture upright = test_support::UprightPictureFor(OrientedFormat::Png);
    const Picture stored = test_support::StoredAs(upright, Orientation::Rotate90);
    const Bytes png = test_support::EncodePngRgb(stored);
    const Bytes jpeg = test_support::EncodeJpegFullQuality(test_support::StoredAs(
        test_support::UprightPictureFor(OrientedFormat::JpegBig), Orientation::Rotate90));
    Bytes cut = test_support::ExifBlock(6, ByteOrder::Big);
    cut.resize(cut.size() - 10);  // inside IFD0's last entry
    Bytes badMagic = test_support::ExifBlock(6, ByteOrder::Little);
    badMagic[2] = 43;
    Bytes tiffNine = test_support::EncodeTiffWithOrientation(stored, 6);
    // libtiff writes entries in tag order; the orientation's value follows its type and count.
    const std::uint8_t entry[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00};
    const auto at = std::search(tiffNine.begin(), tiffNine.end(), std::begin(entry), std::end(entry));
    ASSERT_NE(at, tiffNine.end());
    at[8] = 9;

    const struct {
        const char* what;
        Bytes file;
        Bytes asStored;
    } cases[] = {
        {"PNG eXIf after the pixels",
         test_support::WithPngExif(png, test_support::ExifBlock(6, ByteOrder::Big), test_support::ChunkPlace::AfterData),
         png},
        {"PNG eXIf cut inside IFD0", test_support::WithPngExif(png, cut), png},
        {"JPEG Exif with a bad magic number", test_support::WithJpegExif(jpeg, badMagic), jpeg},
        {"JPEG Exif value 9", test_support::WithJpegExif(jpeg, test_support::ExifBlock(9, ByteOrder::Little)), jpeg},
        {"JPEG Exif value 65535", test_support::WithJpegExif(jpeg, test_support::ExifBlock(65535, ByteOrder::Big)),
         jpeg},
        {"TIFF tag value 9", tiffNine, test_support::EncodeTiffWithOrientation(stored, 0)},
    };
    const auto decoder = CreatePlatformPictureDecoder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoredOrientationOf(c.file, *decoder), Orientation::Normal);
        EXPECT_EQ(Convert(c.file).zlv, Convert(c.asStored).zlv);
    }
}

// An XMP APP1 before the Exif one, as some editors write, hides nothing.
TEST(Orientation, JpegExifAfterAnotherApp1IsFound) {
    const Bytes exif = test_support::WithJpegExif(
        test_support::EncodeJpegFullQuality(test_support::MakeBlockCard(32, 16)),
        test_support::ExifBlock(8, test_support::ByteOrder::Big));
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes file = {0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + xmp.size() + 1)};
    file.insert(file.end(), xmp.begin(), xmp.end());
    file.push_back(0);
    file.insert(file.end(), exif.begin() + 2, exif.end());
    const auto decoder = CreatePlatformPictureDecoder();
    EXPECT_EQ(StoredOrientationOf(file, *decoder), Orientation::Rotate270);
    EXPECT_EQ(Convert(file).width, 16);
}

struct Turn {
    std::string name;
    int degrees;
    PictureTurn turn;
};

std::vector<Turn> EveryTurn() {
    std::vector<Turn> turns;
    const Rotation rotations[] = {Rotation::None, Rotation::Clockwise90, Rotation::Clockwise180, Rotation::Clockwise270};
    const Flip flips[] = {Flip::None, Flip::Horizontal, Flip::Vertical};
    const char* flipNames[] = {"", " horizontal", " vertical"};
    for (int r = 0; r < 4; ++r)
        for (int f = 0; f < 3; ++f)
            turns.push_back({"rotate " + std::to_string(90 * r) + flipNames[f], 90 * r, {rotations[r], flips[f]}});
    return turns;
}

// A picture the size rule shrinks (so the resampler's weights are part of
// it), in both modes, with and without a dither: the turned conversion is the
// conversion of the picture turned first.
TEST(Orientation, RotateAndFlipGiveThePictureTurnedBeforehand) {
    const Picture picture = test_support::MakeTestCard(203, 151);
    for (const Turn& t : EveryTurn())
        for (int twoBytes : {0, 1})
            for (DitherMethod dither : {DitherMethod::None, DitherMethod::FloydSteinberg}) {
                SCOPED_TRACE(t.name + (twoBytes ? " two bytes" : "") +
                             (dither == DitherMethod::None ? "" : " dithered"));
                ConvertOptions options = Options(twoBytes);
                options.dither = dither;
                const ConvertedPicture byHand =
                    Convert(test_support::EncodePngRgb(test_support::TurnedByHand(picture, t.degrees, t.turn.flip)), options);
                options.turn = t.turn;
                EXPECT_EQ(Convert(test_support::EncodePngRgb(picture), options).zlv, byHand.zlv);
            }
}

// The picture's own orientation first, then --rotate, then --flip.
TEST(Orientation, RotateAndFlipTurnThePictureAsItStandsUpright) {
    for (const auto& file : test_support::OrientationTable()) {
        if (file.format != OrientedFormat::Png && file.format != OrientedFormat::Tiff)
            continue;
        const Picture upright = test_support::UprightPictureFor(file.format);
        for (const Turn& t : EveryTurn()) {
            SCOPED_TRACE(file.name + ", " + t.name);
            ConvertOptions options;
            options.turn = t.turn;
            EXPECT_EQ(Convert(file.file, options).zlv,
                      Convert(test_support::EncodePngRgb(test_support::TurnedByHand(upright, t.degrees, t.turn.flip))).zlv);
        }
    }
}

// 640 x 480 turned a quarter fits as 97 x 130; stored turned (Exif 6) and
// turned again it is back to 130 x 97.
TEST(Orientation, ARotatedPictureIsFittedAsItIsTurned) {
    const Bytes png = test_support::EncodePngRgb(Picture(640, 480, Rgb{10, 20, 30}));
    const Bytes sideways = test_support::WithPngExif(png, test_support::ExifBlock(6, test_support::ByteOrder::Big));
    const struct {
        const Bytes* file;
        Rotation rotation;
        std::int32_t width, height;
    } cases[] = {
        {&png, Rotation::Clockwise90, 97, 130},      {&png, Rotation::Clockwise270, 97, 130},
        {&png, Rotation::Clockwise180, 130, 97},     {&sideways, Rotation::None, 97, 130},
        {&sideways, Rotation::Clockwise90, 130, 97},
    };
    for (const auto& c : cases) {
        ConvertOptions options;
        options.turn.rotation = c.rotation;
        const ConvertedPicture got = Convert(*c.file, options);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
    }
}

}  // namespace
}  // namespace zelvane
