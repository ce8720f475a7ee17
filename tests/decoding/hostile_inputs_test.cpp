// Pictures from strangers: every crafted file and every cut copy ends in a
// ConversionError or a correct picture through the programs' own road,
// StandardPictureDecoder and DecodeFittedPicture; the layouts decoded
// straight into the accumulator give what their row-order twins give.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fitted_picture.h"
#include "bmp_variants.h"
#include "hostile_files.h"
#include "picture_decoder.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

// After Convert exactly one side tells the story: picture is set when decoding succeeded, and
// otherwise error holds the text of the ConversionError.
struct Result {
    std::optional<Picture> picture;
    std::string error;
};

Result Convert(const hostile::Bytes& bytes, PictureDecoder& decoder) {
    Result result;
    try {
        auto reader = decoder.OpenMemory(bytes.data(), bytes.size(), DecodeLimits{});
        result.picture = DecodeFittedPicture(*reader, FitPicture(*reader, 0, 0));
    } catch (const ConversionError& e) {
        result.error = e.what();
    }
    return result;
}

Result Convert(const hostile::Bytes& bytes) {
    StandardPictureDecoder decoder;
    return Convert(bytes, decoder);
}

void ExpectAll(const Picture& picture, Rgb colour) {
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            ASSERT_EQ(picture.PixelAt(x, y), colour) << "at " << x << "," << y;
}

void ExpectOutcome(const hostile::HostileFile& file, bool platform = false) {
    SCOPED_TRACE(file.name);
    const Result result = platform ? Convert(file.bytes, *CreatePlatformPictureDecoder()) : Convert(file.bytes);
    if (!result.picture) {
        EXPECT_NE(file.outcome, hostile::Outcome::Converted) << result.error;
        const bool named = result.error.rfind("cannot decode (", 0) == 0 || result.error.rfind("picture too large (", 0) == 0;
        EXPECT_TRUE(named) << result.error;
        return;
    }
    ASSERT_NE(file.outcome, hostile::Outcome::Refused) << "converted";
    EXPECT_FALSE(result.picture->IsEmpty());
    ExpectAll(*result.picture, file.colour);
}

TEST(HostileInputs, CraftedFilesEndInAnErrorOrTheirPicture) {
    for (const hostile::HostileFile& file : hostile::CraftedFiles())
        ExpectOutcome(file);
}

// Through the platform's decoder as well as ours: GdkPixbuf or GDI+.
TEST(HostileInputs, PlatformFormatsEndInAnErrorOrTheirFirstPicture) {
    for (const hostile::HostileFile& file : hostile::PlatformFiles())
        ExpectOutcome(file, true);
}

// Our own PNM and TGA readers: the same outcome without a platform decoder
// (the browser's case) as with one.
TEST(HostileInputs, PnmAndTgaRefuseCutFilesAndClaimsTheyCannotBack) {
    for (const hostile::HostileFile& file : hostile::PnmTgaHostileFiles()) {
        ExpectOutcome(file);
        ExpectOutcome(file, true);
    }
}

TEST(HostileInputs, EveryFormatRefusesItsCutCopies) {
    for (const hostile::ValidFile& valid : hostile::ValidFiles(test_support::MakeQuadrants(37, 23))) {
        SCOPED_TRACE(valid.name);
        // The whole file must convert before its cuts are tried; if it were refused anyway, the
        // refusal of a shortened copy would prove nothing about the cut. The second Convert runs
        // only on failure, to fetch the message.
        ASSERT_TRUE(Convert(valid.bytes).picture) << Convert(valid.bytes).error;
        for (const hostile::HostileFile& cut : hostile::CutCopies(valid))
            ExpectOutcome(cut);
    }
}

// Takes the target size as given, without FitPicture, and lets a ConversionError out: the inputs
// here are valid, so a refusal ends the test.
Picture Resized(const hostile::Bytes& bytes, std::int32_t width, std::int32_t height) {
    StandardPictureDecoder decoder;
    auto reader = decoder.OpenMemory(bytes.data(), bytes.size(), DecodeLimits{});
    return reader->DecodeResized(width, height);
}

void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    // Sizes are compared first because the loops use the expected size to read pixels from both
    // pictures.
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(actual.PixelAt(x, y), expected.PixelAt(x, y)) << "at " << x << "," << y;
}

// 200 colours (a GIF holds 256), no two neighbours alike.
Picture ManyColours(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // A step right changes the sum by 3 to 11 and a step down by 9 to 17, as the last term
            // moves by at most 4, so the remainder always differs. Red is the index itself, which
            // keeps the 200 colours distinct: at x 3, y 2 the index is 21 + 26 + 1 = 48, giving
            // {48, 207, 240}.
            const int i = (x * 7 + y * 13 + (x * y) % 5) % 200;
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                    static_cast<std::uint8_t>(i * 37 % 256)});
        }
    return picture;
}

// Interlaced passes, an interlaced GIF frame placed on a larger screen and
// bottom-up RLE rows are added to the accumulator as they come; sizes that
// leave Adam7 passes empty, shrink, keep and enlarge.
TEST(HostileInputs, StreamedLayoutsGiveTheirRowOrderTwinsPicture) {
    // ManyColours keeps red below 200, so this background matches no picture pixel, and a frame
    // pixel put in the wrong place shows up.
    const Rgb background{200, 30, 60};
    const struct {
        std::int32_t width, height;
    } sources[] = {{1, 1}, {3, 2}, {5, 9}, {37, 23}, {301, 157}};
    for (const auto& source : sources) {
        const Picture picture = ManyColours(source.width, source.height);
        // With the frame at 3, 2 this leaves 3 columns to its left and 6 to its right, 2 rows
        // above and 3 below, so unequal margins expose a misplaced frame.
        const std::int32_t screenWidth = source.width + 9, screenHeight = source.height + 5;
        const struct {
            const char* name;
            hostile::Bytes streamed, rowOrder;
        } pairs[] = {
            {"PNG", hostile::PngOf(picture, true), hostile::PngOf(picture, false)},
            {"GIF", hostile::GifOf(picture, screenWidth, screenHeight, 3, 2, background, true),
             hostile::GifOf(picture, screenWidth, screenHeight, 3, 2, background, false)},
            {"BMP", test_support::EncodeBmpVariant(picture, {test_support::BmpHeaderKind::Info40, 8, test_support::kBmpRle8}),
             test_support::EncodeBmp24(picture)},
        };
        for (const auto& pair : pairs)
            for (const auto& size : {std::pair{0, 0}, std::pair{7, 5}, std::pair{130, 97}}) {
                SCOPED_TRACE(std::string(pair.name) + " " + std::to_string(source.width) + "x" +
                             std::to_string(source.height) + " to " + std::to_string(size.first) + "x" +
                             std::to_string(size.second));
                ExpectSamePicture(Resized(pair.streamed, size.first, size.second),
                                  Resized(pair.rowOrder, size.first, size.second));
            }
    }
}

// TIFFs whose cost lies in their strips, tiles and codecs: floods of tiles
// past their codec's most, JPEG strips of several scans and an LZMA
// dictionary past the budget are refused in our words before any decoding,
// alike in every program; as many tiles as the codec may have, and a small
// dictionary, give their picture.
TEST(HostileInputs, TiffBlockCostsAreRefusedBeforeTheWork) {
    const struct {
        const char* name;
        const char* refusal;
    } refusals[] = {
        {"tiff-jpeg-tile-flood-13376x13376.tif", "picture too large (a TIFF in 698896 JPEG tiles, more than 131072)"},
        {"tiff-deflate-tile-flood-13376x13376.tif",
         "picture too large (a TIFF in 698896 AdobeDeflate tiles, more than 262144)"},
        {"tiff-raw-tile-flood-13376x13376.tif", "picture too large (a TIFF in 698896 uncompressed tiles, more than 262144)"},
        {"tiff-progressive-jpeg-strip-8000x8000.tif", "cannot decode (TIFF with JPEG data in several scans"},
        {"tiff-jpeg-scan-per-component-strip-8000x8000.tif", "cannot decode (TIFF with JPEG data in several scans"},
        {"tiff-baseline-jpeg-strip-8000x8000.tif", "cannot decode (TIFF: JPEG data cut short)"},
        {"tiff-lzma-4-gb-dictionary.tif",
         "picture too large (a 64x48 TIFF needs 4097 MB to decode, more than the memory budget of 1024 MB)"},
    };
    for (const hostile::HostileFile& file : hostile::TiffCostFiles()) {
        ExpectOutcome(file);
        for (const auto& refusal : refusals)
            if (file.name == refusal.name) {
                SCOPED_TRACE(file.name);
                EXPECT_EQ(Convert(file.bytes).error.rfind(refusal.refusal, 0), 0u) << Convert(file.bytes).error;
            }
    }
}

// WebP sizes past the pixel limit or the budget are refused from the
// header, before libwebp takes a buffer; an animation shows its first frame.
TEST(HostileInputs, WebpFilesAreRefusedFromTheirHeaderOrShowTheirFirstFrame) {
    const struct {
        const char* name;
        const char* refusal;
    } refusals[] = {
        {"webp-lossless-claim-16384x16384.webp", "picture too large (16384x16384 is more than 178956970 pixels)"},
        {"webp-lossy-claim-16383x16383.webp", "picture too large (16383x16383 is more than 178956970 pixels)"},
        {"webp-lossless-claim-13000x13000.webp",
         "picture too large (a 13000x13000 WebP needs 644 MB to decode, more than 256 MB for a file of "},
        {"webp-animation-canvas-13000x13000.webp", "picture too large (an animated 13000x13000 WebP needs"},
        {"webp-lossy-claim-9000x9000.webp", "cannot decode (file ends early)"},
    };
    for (const hostile::HostileFile& file : hostile::WebpFiles()) {
        ExpectOutcome(file);
        for (const auto& refusal : refusals)
            if (file.name == refusal.name) {
                SCOPED_TRACE(file.name);
                EXPECT_EQ(Convert(file.bytes).error.rfind(refusal.refusal, 0), 0u) << Convert(file.bytes).error;
            }
    }
}

}  // namespace
}  // namespace zelvane
