// The WebP reader through the programs' own road (StandardPictureDecoder):
// each kind of file gives libwebp's own pixels, alpha left out as the PNG
// reader leaves it; cut files and sizes past the limits are refused in our
// words; the EXIF chunk's orientation is the picture's.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>

#include "exif_pictures.h"
#include "fitted_picture.h"
#include "hostile_files.h"
#include "picture_decoder.h"
#include "resample.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

using hostile::Bytes;
using hostile::WebpCoding;

std::unique_ptr<PictureReader> Open(const Bytes& file, const DecodeLimits& limits = {}) {
    StandardPictureDecoder decoder;
    return decoder.OpenMemory(file.data(), file.size(), limits);
}

std::string Refusal(const Bytes& file, const DecodeLimits& limits = {}) {
    try {
        Open(file, limits)->DecodeResized(0, 0);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

// What libwebp's simple decoder gives, as a Picture.
Picture LibwebpPicture(const Bytes& file) {
    int width = 0, height = 0;
    std::uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &width, &height);
    if (!rgb)
        throw std::runtime_error("libwebp refused the file");
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb + 3 * (static_cast<std::size_t>(y) * width + x);
            picture.SetPixel(x, y, {p[0], p[1], p[2]});
        }
    WebPFree(rgb);
    return picture;
}

void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(actual.PixelAt(x, y), expected.PixelAt(x, y)) << "at " << x << "," << y;
}

// Alpha falling across the picture, none at the left edge.
Bytes Alpha(std::int32_t width, std::int32_t height) {
    Bytes alpha;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            alpha.push_back(static_cast<std::uint8_t>(x == 0 ? 0 : 255 - (x * 255) / width));
    return alpha;
}

TEST(WebpReader, EveryKindGivesLibwebpsPixelsWithAlphaLeftOut) {
    const Picture source = test_support::MakeQuadrants(37, 23);  // odd sides: chroma and rows at the edges
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"lossless", hostile::WebpOf(source, WebpCoding::Lossless)},
        {"lossy", hostile::WebpOf(source, WebpCoding::Lossy)},
        {"lossless alpha", hostile::WebpRgbaOf(source, Alpha(37, 23), WebpCoding::Lossless)},
        {"lossy alpha", hostile::WebpRgbaOf(source, Alpha(37, 23), WebpCoding::Lossy)},
        {"1x1", hostile::WebpOf(Picture(1, 1, Rgb{9, 99, 199}), WebpCoding::Lossless)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.file);
        ExpectSamePicture(reader->DecodeResized(0, 0), LibwebpPicture(c.file));
    }
    // Lossless keeps every stored colour, those under transparent pixels too.
    ExpectSamePicture(Open(cases[0].file)->DecodeResized(0, 0), source);
    ExpectSamePicture(Open(cases[2].file)->DecodeResized(0, 0), source);
}

// Fitted to a side 8 times smaller, libwebp scales while decoding: within
// a tenth of a level (of the panel's 16) of its full decode through our
// resampler, as JPEG's reduced scales are; closer sizes are decoded full.
TEST(WebpReader, AScaledDecodeStaysCloseToAFullOneResampled) {
    Picture source(1201, 797);
    for (std::int32_t y = 0; y < source.Height(); ++y)
        for (std::int32_t x = 0; x < source.Width(); ++x)
            source.SetPixel(x, y, {static_cast<std::uint8_t>(x * 255 / 1200), static_cast<std::uint8_t>((x ^ y) & 0xFF),
                                   static_cast<std::uint8_t>(y * 255 / 796)});
    for (const WebpCoding coding : {WebpCoding::Lossy, WebpCoding::Lossless})
        for (const auto& size : {std::pair{130, 86}, std::pair{150, 99}, std::pair{151, 797}, std::pair{300, 200}}) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
            const Bytes file = hostile::WebpOf(source, coding);
            const Picture ours = Open(file)->DecodeResized(size.first, size.second);
            const Picture full = ResizePicture(LibwebpPicture(file), size.first, size.second);
            ASSERT_EQ(ours.Width(), size.first);
            ASSERT_EQ(ours.Height(), size.second);
            std::int64_t levels = 0;
            for (std::int32_t y = 0; y < full.Height(); ++y)
                for (std::int32_t x = 0; x < full.Width(); ++x) {
                    const Rgb a = ours.PixelAt(x, y), b = full.PixelAt(x, y);
                    levels += std::abs(a.red / 16 - b.red / 16) + std::abs(a.green / 16 - b.green / 16) +
                              std::abs(a.blue / 16 - b.blue / 16);
                }
            EXPECT_LT(static_cast<double>(levels) / (3.0 * full.Width() * full.Height()), 0.1);
            if (size.first * 8 > source.Width() || size.second * 8 > source.Height())
                ExpectSamePicture(ours, full);
        }
}

TEST(WebpReader, AnAnimationShowsItsFirstFrameOnItsCanvas) {
    const Rgb teal{0, 128, 128}, red{200, 30, 60};
    const Bytes file = hostile::WebpAnimationOf(
        20, 10, {{hostile::WebpOf(Picture(8, 6, teal), WebpCoding::Lossless), 4, 2},
                 {hostile::WebpOf(Picture(20, 10, red), WebpCoding::Lossless), 0, 0}});
    Picture expected(20, 10, Rgb{0, 0, 0});  // the canvas starts transparent black
    for (std::int32_t y = 2; y < 8; ++y)
        for (std::int32_t x = 4; x < 12; ++x)
            expected.SetPixel(x, y, teal);
    auto reader = Open(file);
    EXPECT_EQ(reader->SourceWidth(), 20);
    ExpectSamePicture(reader->DecodeResized(0, 0), expected);
}

TEST(WebpReader, CutCopiesAreRefusedNeverPadded) {
    const Picture source = test_support::MakeQuadrants(64, 48);
    for (const Bytes& file : {hostile::WebpOf(source, WebpCoding::Lossless), hostile::WebpOf(source, WebpCoding::Lossy),
                              hostile::WebpRgbaOf(source, Alpha(64, 48), WebpCoding::Lossy),
                              hostile::WebpWithExif(hostile::WebpOf(source, WebpCoding::Lossy),
                                                    test_support::ExifBlock(6, test_support::ByteOrder::Big)),
                              hostile::WebpAnimationOf(64, 48, {{hostile::WebpOf(source, WebpCoding::Lossy), 0, 0}})})
        for (const std::size_t at : {std::size_t{11}, std::size_t{20}, std::size_t{40}, file.size() / 2, file.size() - 1}) {
            SCOPED_TRACE(std::to_string(at) + " of " + std::to_string(file.size()));
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
            const std::string refusal = Refusal(cut);
            // Shorter than its RIFF header, a file is no WebP to the sniffer.
            EXPECT_TRUE(refusal == "cannot decode (file ends early)" || (at < 12 && refusal.rfind("cannot decode (", 0) == 0))
                << refusal;
        }
}

TEST(WebpReader, SizesPastTheLimitsAreRefusedBeforeDecoding) {
    const Bytes file = hostile::WebpOf(test_support::MakeQuadrants(1000, 500), WebpCoding::Lossless);
    DecodeLimits limits;
    limits.maxPixels = 499999;
    EXPECT_EQ(Refusal(file, limits), "picture too large (1000x500 is more than 499999 pixels)");
    // 500,000 pixels of RGB and ARGB and the file: 3.4 MB (shown rounded up), past a budget of 3.
    MemoryBudget budget(3 * 1024 * 1024);
    limits = DecodeLimits{kDefaultMaxPixels, &budget};
    EXPECT_EQ(Refusal(file, limits).rfind("picture too large (a 1000x500 WebP needs 4 MB to decode, more than the "
                                          "memory budget of 3 MB)", 0),
              0u)
        << Refusal(file, limits);
    MemoryBudget enough(4 * 1024 * 1024);
    limits = DecodeLimits{kDefaultMaxPixels, &enough};
    EXPECT_EQ(Open(file, limits)->DecodeResized(10, 5).Width(), 10);
    EXPECT_EQ(enough.InUse(), 0u) << "the grant outlived the decode";
}

TEST(WebpReader, TheExifChunkGivesTheOrientation) {
    const Picture source = test_support::MakeQuadrants(30, 20);
    const Bytes exif = test_support::ExifBlock(6, test_support::ByteOrder::Little);
    const Bytes prefix = {'E', 'x', 'i', 'f', 0, 0};
    Bytes app1 = prefix;
    app1.resize(prefix.size() + exif.size());
    std::copy(exif.begin(), exif.end(), app1.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    const struct {
        const char* name;
        Bytes file;
        Orientation orientation;
    } cases[] = {
        {"raw block", hostile::WebpWithExif(hostile::WebpOf(source, WebpCoding::Lossless), exif), Orientation::Rotate90},
        {"Exif prefix", hostile::WebpWithExif(hostile::WebpOf(source, WebpCoding::Lossy), app1), Orientation::Rotate90},
        {"big-endian 3", hostile::WebpWithExif(hostile::WebpOf(source, WebpCoding::Lossless),
                                               test_support::ExifBlock(3, test_support::ByteOrder::Big)),
         Orientation::Rotate180},
        {"damaged block", hostile::WebpWithExif(hostile::WebpOf(source, WebpCoding::Lossless), Bytes(exif.begin(), exif.begin() + 12)),
         Orientation::Normal},
        {"none", hostile::WebpOf(source, WebpCoding::Lossless), Orientation::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.file);
        EXPECT_EQ(reader->StoredOrientation(), c.orientation);
        const Picture fitted = DecodeFittedPicture(*reader, FitPicture(*reader, 0, 0));
        const bool turned = c.orientation == Orientation::Rotate90;
        EXPECT_EQ(fitted.Width() < fitted.Height(), turned);
    }
    // Turned a quarter clockwise: the stored top-left corner is now top right.
    auto reader = Open(cases[0].file);
    const Picture upright = DecodeFittedPicture(*reader, FitPicture(*reader, 0, 0));
    EXPECT_EQ(upright.PixelAt(upright.Width() - 1, 0), source.PixelAt(0, 0));
}

}  // namespace
}  // namespace zelvane
