#include "picture_decoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "fitted_picture.h"
#include "jpeg_picture_reader.h"
#include "lcd_bitmap_file.h"
#include "png_writer.h"
#include "picture_converter.h"
#include "preview_size.h"
#include "resample.h"
#include "pattern_pictures.h"

namespace zelvane {
namespace {

using testing::Bytes;
using testing::Pattern;

Picture ReadAll(RowSource& rows) {
    Picture picture(rows.Width(), rows.Height());
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, picture.Row(y));
    return picture;
}

void ExpectSamePixels(const Picture& actual, const Picture& expected) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(actual.PixelAt(x, y), expected.PixelAt(x, y)) << "at " << x << "," << y;
}

// libpng's writer for the layouts our own EncodePng never makes.
Bytes WritePng(const Picture& picture, int colourType, int bitDepth, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()),
                 bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    const int bytesPerSample = bitDepth / 8;
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(picture.Height()));
    std::vector<png_bytep> rowPointers;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        auto& row = rows[static_cast<std::size_t>(y)];
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            const std::uint8_t samples[4] = {p.red, p.green, p.blue, static_cast<std::uint8_t>(x * 40)};
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < bytesPerSample; ++b)
                    row.push_back(b == 0 ? samples[c] : static_cast<png_byte>(0x5A));  // low byte: noise to strip
        }
        rowPointers.push_back(row.data());
    }
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Picture Grey(const Picture& picture) {
    Picture grey = picture;
    for (std::int32_t y = 0; y < grey.Height(); ++y)
        for (std::int32_t x = 0; x < grey.Width(); ++x) {
            const std::uint8_t v = grey.PixelAt(x, y).red;  // WritePng's grey sample
            grey.SetPixel(x, y, {v, v, v});
        }
    return grey;
}

Picture FourColours(std::int32_t width, std::int32_t height, const std::vector<Rgb>& palette) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, palette[(x * 3 + y * (y + 1) / 2) % 4]);
    return picture;
}

struct LosslessCase {
    const char* name;
    std::function<Bytes(const Picture&)> encode;
    std::function<Picture(const Picture&)> expectedOf;  // the pixels the file holds
};

const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 0, 255}, {17, 200, 33}, {250, 250, 5}};

std::vector<LosslessCase> LosslessCases() {
    auto same = [](const Picture& p) { return p; };
    return {
        {"bmp", [](const Picture& p) { return test_support::EncodeBmp24(p); }, same},
        {"png of our own writer", EncodePng, same},
        {"png rgb interlaced", [](const Picture& p) { return WritePng(p, PNG_COLOR_TYPE_RGB, 8, true); }, same},
        {"png rgba", [](const Picture& p) { return WritePng(p, PNG_COLOR_TYPE_RGB_ALPHA, 8, false); }, same},
        {"png 16-bit", [](const Picture& p) { return WritePng(p, PNG_COLOR_TYPE_RGB, 16, false); }, same},
        {"png grey", [](const Picture& p) { return WritePng(p, PNG_COLOR_TYPE_GRAY, 8, false); }, Grey},
        {"tiff", testing::EncodeTiff, same},
        {"gif", [](const Picture& p) { return test_support::EncodeGif({p}, kPalette); }, same},
    };
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zlvconvert-decoder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }
    std::string PathOf(const std::string& name) const { return m_folder + "/" + name; }

    std::unique_ptr<PictureDecoder> m_decoder = CreatePlatformPictureDecoder();
    PictureDecoder& decoder = *m_decoder;
    std::string m_folder;
};

TEST_F(DecoderTest, LosslessFormatsGiveTheStoredPixelsFromMemoryAndFromFiles) {
    for (const LosslessCase& c : LosslessCases()) {
        SCOPED_TRACE(c.name);
        const Picture source = std::string(c.name) == "gif" ? FourColours(33, 21, kPalette) : Pattern(33, 21);
        const Bytes file = c.encode(source);
        const Picture expected = c.expectedOf(source);

        auto fromMemory = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{});
        EXPECT_EQ(fromMemory->SourceWidth(), 33);
        EXPECT_EQ(fromMemory->SourceHeight(), 21);
        ExpectSamePixels(ReadAll(fromMemory->Decode(33, 21)), expected);

        testing::WriteFile(PathOf("picture"), file);
        auto fromFile = decoder.Open(PathOf("picture"), DecodeLimits{});
        ExpectSamePixels(ReadAll(fromFile->Decode(33, 21)), expected);
    }
}

TEST_F(DecoderTest, LosslessFilesConvertToTheCoresBytes) {
    // The core's own result from the same pixels: size rule, copy, encoder.
    const Picture source = Pattern(301, 203);
    for (const LosslessCase& c : LosslessCases()) {
        if (std::string(c.name) == "gif" || std::string(c.name) == "png grey")
            continue;
        for (int twoBytes : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (twoBytes ? " two bytes" : ""));
            const Bytes file = c.encode(source);
            auto reader = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{});
            ConvertOptions options;
            options.twoBytesPerPixel = twoBytes;
            const Bytes actual = ConvertPicture(*reader, options).zlv;

            const PreviewSize rule = FitPreviewSize(301, 203, 0, twoBytes);
            const Picture copy = ResizePicture(source, rule.width, rule.height);
            std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(LcdModeFor(twoBytes)),
                                                  static_cast<std::uint8_t>(copy.Width()),
                                                  static_cast<std::uint8_t>(copy.Height())};
            std::uint8_t row[kMaxLcdRowBytes];
            for (std::int32_t y = 0; y < copy.Height(); ++y) {
                const std::size_t n = EncodeLcdRow(copy, y, LcdModeFor(twoBytes), row);
                expected.insert(expected.end(), row, row + n);
            }
            EXPECT_EQ(actual, expected);
        }
    }
}

// Smooth, so a JPEG of it is close to the pixels, and asymmetric.
Picture SmoothPicture(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                                    static_cast<std::uint8_t>(128 + (x < width / 3 ? 100 : 0) - y * 100 / height)});
    return picture;
}

TEST_F(DecoderTest, LargeJpegIsDecodedAtAReducedScaleAndStaysClose) {
    const Picture source = SmoothPicture(2400, 1800);
    const Bytes jpeg = testing::EncodeJpeg(source, 95, true);
    auto reader = decoder.OpenMemory(jpeg.data(), jpeg.size(), DecodeLimits{});
    EXPECT_EQ(reader->SourceWidth(), 2400);
    EXPECT_EQ(reader->SourceHeight(), 1800);
    RowSource& rows = reader->Decode(130, 97);
    EXPECT_EQ(rows.Width(), 1200);
    EXPECT_EQ(rows.Height(), 900);

    const Picture scaled = ResizePicture(rows, 130, 97);
    const Picture exact = ResizePicture(source, 130, 97);
    int worst = 0;
    for (std::int32_t y = 0; y < 97; ++y)
        for (std::int32_t x = 0; x < 130; ++x) {
            const Rgb a = scaled.PixelAt(x, y), b = exact.PixelAt(x, y);
            worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
        }
    EXPECT_LE(worst, 12);  // within one panel level of the area average of the exact pixels
}

TEST_F(DecoderTest, SmallJpegIsDecodedAtFullSize) {
    const Picture source = SmoothPicture(120, 90);
    const Bytes jpeg = testing::EncodeJpeg(source);
    auto reader = decoder.OpenMemory(jpeg.data(), jpeg.size(), DecodeLimits{});
    RowSource& rows = reader->Decode(120, 90);
    EXPECT_EQ(rows.Width(), 120);
    EXPECT_EQ(rows.Height(), 90);
    EXPECT_NO_THROW(ReadAll(rows));
}

// Opens and converts, so a failure in the header or in the rows both count.
std::string ConversionFailure(PictureDecoder& decoder, const Bytes& file, std::int64_t maxPixels = kDefaultMaxPixels) {
    try {
        auto reader = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{maxPixels});
        ConvertOptions options;
        options.maxPixels = maxPixels;
        ConvertPicture(*reader, options);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(DecoderTest, CorruptInputsCannotBeDecoded) {
    const Bytes jpeg = testing::EncodeJpeg(SmoothPicture(64, 48));
    const Bytes png = EncodePng(Pattern(64, 48));
    Bytes badCrc = png;
    badCrc[badCrc.size() - 20] ^= 0x55;  // inside IDAT
    const struct {
        const char* why;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"jpeg magic only", {0xFF, 0xD8, 0xFF}},
        {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2))},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"truncated png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"png with a bad crc", badCrc},
        {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0}},
        {"bmp header only", {'B', 'M', 0, 0, 0, 0}},
        // Its info header claims 3 GB: GdkPixbuf's loader would allocate that (a fuzzing find).
        {"bmp with a huge info header", {'B', 'M', 0x6a, 8, 0, 0, 0, 0, 0, 0, 0x4a, 0xfd, 4, 0x51, 0xb0, 0xff, 0x58, 0xbb, 0, 0}},
        {"bmp with its pixels 3.7 GB in", {'B', 'M', 0x6a, 8, 0, 0, 0, 0, 0, 0, 0xd9, 0x60, 0x5f, 0xe0, 40, 0, 0, 0,
                                           33, 0, 0, 0, 43, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0}},
        {"svg, which GdkPixbuf could read", {'<', 's', 'v', 'g', ' ', 'w', 'i', 'd', 't', 'h', '=', '"', '9', '"', '/', '>'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string failure = ConversionFailure(decoder, c.file);
        EXPECT_EQ(failure.rfind("cannot decode", 0), 0u) << failure;
    }
}

TEST_F(DecoderTest, HugePictureIsRefusedFromItsHeaderAlone) {
    // A 1 x 1 PNG whose header claims 20000 x 10000: decoding its one pixel
    // row would fail, so "too large" shows it was refused before decoding.
    Bytes png = EncodePng(Picture(1, 1));
    const std::uint8_t size[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x27, 0x10};
    std::copy(size, size + 8, png.begin() + 16);
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));  // over "IHDR" and its data
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(ConversionFailure(decoder, png).rfind("picture too large", 0), 0u) << ConversionFailure(decoder, png);

    // Every format, at the limit and one pixel beyond it.
    const Picture picture = Pattern(64, 48);
    const std::vector<Rgb> palette = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (const auto& [name, file] : {std::pair<const char*, Bytes>{"jpeg", testing::EncodeJpeg(picture)},
                                     {"png", EncodePng(picture)},
                                     {"bmp", test_support::EncodeBmp24(picture)},
                                     {"gif", test_support::EncodeGif({Picture(64, 48)}, palette)},
                                     {"tiff", testing::EncodeTiff(picture)}}) {
        SCOPED_TRACE(name);
        const std::string failure = ConversionFailure(decoder, file, 64 * 48 - 1);
        EXPECT_EQ(failure.rfind("picture too large", 0), 0u) << failure;
        EXPECT_EQ(ConversionFailure(decoder, file, 64 * 48), "no error");
        // Both sides beyond the limit: libpng's own side limits once spoke first.
        EXPECT_EQ(ConversionFailure(decoder, file, 40), "picture too large (64x48 is more than 40 pixels)");
    }
}

// The loaders the fallback takes decode; those that allocate before telling
// the size never see the file, however small.
TEST_F(DecoderTest, GdkPixbufTakesOnlyLoadersThatTellTheSizeFirst) {
    const Rgb red{200, 10, 20}, blue{5, 30, 220};
    // 2 x 1: red, blue.
    Bytes ppm = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 200, 10, 20, 5, 30, 220};
    // Uncompressed true colour, 24-bit BGR, top-down (descriptor bit 5).
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 20, 10, 200, 220, 30, 5};
    for (const auto& [name, file] : {std::pair<const char*, Bytes>{"ppm", ppm}, {"tga", tga}}) {
        SCOPED_TRACE(name);
        const auto reader = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{});
        const Picture picture = reader->DecodeResized(0, 0);
        ASSERT_EQ(picture.Width(), 2);
        ASSERT_EQ(picture.Height(), 1);
        EXPECT_EQ(picture.PixelAt(0, 0), red);
        EXPECT_EQ(picture.PixelAt(1, 0), blue);
    }
    const std::string xpm = "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\"a c #C80A14\",\n\"aa\"\n};\n";
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='1'/>";
    for (const std::string& text : {xpm, svg})
        EXPECT_EQ(ConversionFailure(decoder, Bytes(text.begin(), text.end())),
                  "cannot decode (not a picture format this program reads)");
}

TEST_F(DecoderTest, GdkPixbufFormatsClaimingHugeSizesAreRefusedBeforeTheLoaderRuns) {
    // GIF logical screen 65527 x 65528 (a fuzzing find: the loader took 17 GB for it).
    Bytes gif = test_support::EncodeGif({Picture(2, 2)}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    gif[6] = 0xF7, gif[7] = 0xFF, gif[8] = 0xF8, gif[9] = 0xFF;
    EXPECT_EQ(ConversionFailure(decoder, gif).rfind("picture too large", 0), 0u) << ConversionFailure(decoder, gif);
    // BMP 30000 x -30000 (top-down).
    Bytes bmp = test_support::EncodeBmp24(Picture(2, 2));
    const std::uint8_t size[8] = {0x30, 0x75, 0, 0, 0xD0, 0x8A, 0xFF, 0xFF};
    std::copy(size, size + 8, bmp.begin() + 18);
    EXPECT_EQ(ConversionFailure(decoder, bmp).rfind("picture too large", 0), 0u) << ConversionFailure(decoder, bmp);
}

// Within the limits, but more than the file's length could hold: refused
// before the loader allocates the 4000 x 4000 picture (64 MB) for 18 bytes.
TEST_F(DecoderTest, GdkPixbufClaimsTheFileCannotHoldAreRefused) {
    const std::string ppm = "P6\n4000 4000\n255\n";
    const Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x0F, 0xA0, 0x0F, 24, 0x20};  // run-length coded
    for (const Bytes& file : {Bytes(ppm.begin(), ppm.end()), tga})
        EXPECT_EQ(ConversionFailure(decoder, file), "cannot decode (the file is too short for a 4000x4000 picture)");
    // A run-length coded TGA may well hold 64 pixels a byte: 4000 x 4000 of one colour in 250,000 runs.
    Bytes runs = tga;
    for (int i = 0; i < 125000; ++i)
        runs.insert(runs.end(), {0xFF, 10, 20, 30});
    const auto reader = decoder.OpenMemory(runs.data(), runs.size(), DecodeLimits{});
    EXPECT_EQ(reader->SourceWidth(), 4000);
}

// Inputs the fuzzer once found making GdkPixbuf take gigabytes: each must be
// refused by our own header checks, before the loader sees it (its own
// failure, after the allocation, would read differently).
// What the dialog's road makes of a file: the decoder's refusal at opening,
// a refusal while decoding to the fitted copy, or the copy's size. The
// command line's second size check is left out, so each decoder's own check
// is what stands between a hostile header and the pixel memory.
std::string DialogOutcome(PictureDecoder& decoder, const Bytes& file) {
    std::unique_ptr<PictureReader> reader;
    try {
        reader = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{});
    } catch (const ConversionError& e) {
        return std::string("open: ") + e.what();
    }
    try {
        const Picture copy = DecodeFittedPicture(*reader, FitPicture(*reader, 0, 0));
        return "converted " + std::to_string(copy.Width()) + "x" + std::to_string(copy.Height());
    } catch (const ConversionError& e) {
        return std::string("decode: ") + e.what();
    }
}

// Every input in fuzz/regressions once took the fuzzer past its memory or
// time bound, or crashed it. Each must now meet the outcome named for it
// here, and a new file there needs its line here. fuzz/run.sh BUILD replay
// runs them under the memory bound itself.
TEST_F(DecoderTest, FuzzingFindsStayFixed) {
    const std::map<std::string, std::string> expected = {
        // Damaged planes, bit depths, header sizes and pixel offsets, once
        // handed on to GdkPixbuf: our own reader refuses them from the header.
        {"bmp-10752-planes.bmp", "open: cannot decode (BMP palette is cut short)"},
        {"bmp-10776-planes.bmp", "open: cannot decode (BMP palette is cut short)"},
        {"bmp-info-header-3gb.bmp", "open: cannot decode (BMP header of 3143172016 bytes is not supported)"},
        {"bmp-pixel-offset-3gb.bmp", "open: cannot decode (BMP pixel data is cut short)"},
        // Logical screens past the pixel limit, whatever the frames inside.
        {"gif-screen-15652x65373.gif", "open: picture too large (15652x65373 is more than 178956970 pixels)"},
        {"gif-screen-25097x28527.gif", "open: picture too large (25097x28527 is more than 178956970 pixels)"},
        {"gif-screen-61449x43271.gif", "open: picture too large (61449x43271 is more than 178956970 pixels)"},
        // An ancillary chunk claiming 1 GB in a file of 60 bytes: skipped,
        // not buffered, so the file is simply short.
        {"png-exif-chunk-claims-1gb.png", "open: cannot decode (file ends early)"},
        {"png-splt-chunk-claims-1gb.png", "open: cannot decode (file ends early)"},
        {"png-ztxt-chunk-claims-1gb.png", "open: cannot decode (file ends early)"},
        // 65535 samples a pixel: a row of 4 GB, once taken before libtiff
        // found the data missing; refused from the header now.
        {"tiff-65535-samples-per-pixel.tif", "open: picture too large (a TIFF row of 4095 MB is more than 256 MB)"},
        // A 41-byte PNG whose PLTE claims 2 GB: the fast path sized its
        // palette buffer from that length; libpng skips it and finds the file short.
        {"png-plte-chunk-claims-2gb.png", "open: cannot decode (file ends early)"},
        // Loaders that allocated the whole claim of a refused picture (a
        // 1 x 1 request ignored, or no size told before allocating).
        {"pnm-claims-40000x40000.ppm", "open: picture too large (40000x40000 is more than 178956970 pixels)"},
        {"tga-claims-40960x40960.tga", "open: picture too large (40960x40960 is more than 178956970 pixels)"},
        {"xpm-26000x26000.xpm", "open: cannot decode (not a picture format this program reads)"},
    };
    std::set<std::string> replayed;
    for (const auto& entry : std::filesystem::directory_iterator(ZELVANE_FUZZ_REGRESSIONS)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        replayed.insert(name);
        const auto outcome = expected.find(name);
        if (outcome == expected.end()) {
            ADD_FAILURE() << "no expected outcome for this file";
            continue;
        }
        EXPECT_EQ(DialogOutcome(decoder, testing::ReadFile(entry.path().string())), outcome->second);
    }
    for (const auto& [name, outcome] : expected)
        EXPECT_EQ(replayed.count(name), 1u) << name << " is missing from fuzz/regressions";
}

TEST_F(DecoderTest, FileProblemsAreNamed) {
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {PathOf("missing.png"), "no such file"},
        {PathOf("missing/inside.png"), "no such file"},
        {m_folder, "is a folder, not a picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            decoder.Open(c.path, DecodeLimits{});
            ADD_FAILURE() << "opened";
        } catch (const ConversionError& e) {
            EXPECT_STREQ(e.what(), c.cause);
        }
    }
}

}  // namespace
}  // namespace zelvane
