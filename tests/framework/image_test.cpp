/*
 * Runs CImage against pictures that are encoded in memory, written to a temporary folder and
 * loaded back, and against blocks.jpg from the test program's folder. Decoded pixels go through
 * PixelsOf, which gathers the CopyRowBgr rows into a Picture, and ExpectPixels compares that with
 * the source. The lossless formats must match exactly, while the JPEG gets a tolerance. The other
 * tests pin down the orientation tag, loads that must fail, and the state a CImage is left in
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Image.h"
#include "oriented_files.h"
#include "PictureBitmaps.h"
#include "picture_encoders.h"
#include "resample.h"
#include "test_files.h"
#include "test_pictures.h"

namespace {

using test_support::RowOrder;
using testpics::kBlue;
using testpics::kRed;
using zelvane::Picture;
using zelvane::Rgb;

// The file helpers here take bytes as a string.
std::string Chars(const test_support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The image's pixels through CopyRowBgr.
Picture PixelsOf(const CImage& image) {
    Picture picture(image.GetWidth(), image.GetHeight());
    // One row of packed pixels, three bytes each with no padding: the 6-pixel-wide letter needs 18
    // bytes.
    std::vector<BYTE> bgr(static_cast<std::size_t>(image.GetWidth()) * 3);
    for (int y = 0; y < image.GetHeight(); ++y) {
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and this
        // function has to return a Picture.
        EXPECT_EQ(image.CopyRowBgr(y, bgr.data()), S_OK) << "row " << y;
        // Bytes come blue first, so pixel 1 takes its red, green and blue from bytes 5, 4 and 3.
        for (int x = 0; x < image.GetWidth(); ++x)
            picture.SetPixel(x, y, Rgb{bgr[x * 3 + 2], bgr[x * 3 + 1], bgr[x * 3]});
    }
    return picture;
}

// Every pixel within `tolerance` levels per channel; the first miss is named.
void ExpectPixels(const Picture& actual, const Picture& expected, int tolerance) {
    // The sizes have to agree before the loops use one picture's coordinates on the other. A fatal
    // failure here leaves this helper only, and the calling test goes on.
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y) {
        for (std::int32_t x = 0; x < expected.Width(); ++x) {
            const Rgb a = actual.PixelAt(x, y);
            const Rgb e = expected.PixelAt(x, y);
            // The limit itself still passes: with a tolerance of 24, a channel of 231 is accepted
            // for 255 and 230 is not.
            if (std::abs(a.red - e.red) > tolerance || std::abs(a.green - e.green) > tolerance ||
                std::abs(a.blue - e.blue) > tolerance) {
                // The int casts make the channels print as numbers, since a byte-sized type would
                // be streamed as a character.
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(a.red) << "," << int(a.green) << ","
                              << int(a.blue) << ", expected " << int(e.red) << "," << int(e.green) << ","
                              << int(e.blue);
                return;
            }
        }
    }
}

// One file to decode. The name is also used for the file on disk, so its extension may disagree
// with the bytes.
struct DecodeCase {
    const wchar_t* name;
    std::string bytes;
    Picture expected;
};

TEST(Image, DecodesEachFormatToItsStoredColours) {
    const Picture f = testpics::LetterF();
    // Alpha 0 on every red pixel and 128 on the top-left one: colours are kept as stored.
    std::vector<std::uint8_t> alpha(30, 255);
    // Entries run row by row, so the red pixel at x 1, y 2 is entry 2 * 6 + 1 = 13.
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            if (f.PixelAt(x, y) == kRed)
                alpha[y * 6 + x] = 0;
    // The top-left pixel is blue, so this adds a half-transparent pixel without undoing one of the
    // zeros above.
    alpha[0] = 128;
    Picture reversed(6, 5);  // a second GIF frame that must not be the one shown
    // Every pixel swaps its colour, so showing the wrong frame already fails at (0, 0).
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            reversed.SetPixel(x, y, f.PixelAt(x, y) == kRed ? kBlue : kRed);
    // Both frames share the one table, so it needs the colours of both.
    std::vector<Rgb> gifPalette = test_support::ColoursOf({f, reversed});
    gifPalette.resize(256);  // an 8-bit global colour table, the rest black

    const DecodeCase cases[] = {
        {L"bottom-up.bmp", Chars(test_support::EncodeBmp24(f, RowOrder::BottomUp)), f},
        {L"top-down.bmp", Chars(test_support::EncodeBmp24(f, RowOrder::TopDown)), f},
        {L"palette.bmp", Chars(test_support::EncodeBmp8(f)), f},
        {L"rgb.png", Chars(test_support::EncodePngRgb(f)), f},
        {L"palette.png", Chars(test_support::EncodePngPalette4(f)), f},
        {L"alpha.png", Chars(test_support::EncodePngRgba(f, alpha)), f},
        {L"two-frames.gif", Chars(test_support::EncodeGif({f, reversed}, gifPalette)), f},
        {L"misnamed.png", Chars(test_support::EncodeBmp24(f, RowOrder::BottomUp)), f},  // the data decides, not the name
    };
    TempFolder folder;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder.File(row.name);
        WriteFileBytes(path, row.bytes);
        CImage image;
        ASSERT_EQ(image.Load(path.c_str()), S_OK);
        ASSERT_FALSE(image.IsNull());
        ExpectPixels(PixelsOf(image), row.expected, 0);
    }
}

TEST(Image, DecodesJpegBlocksCloseToTheirColours) {
    CImage image;
    ASSERT_EQ(image.Load((ProgramFolder() + L"blocks.jpg").c_str()), S_OK);
    ASSERT_EQ(image.GetWidth(), 24);
    ASSERT_EQ(image.GetHeight(), 16);
    // Each entry covers 8 x 8 pixels: pixel (17, 9) belongs to blocks[1][2], which is yellow.
    const Rgb blocks[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {255, 255, 0}}};
    Picture expected(24, 16);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 24; ++x)
            expected.SetPixel(x, y, blocks[y / 8][x / 8]);
    // JPEG is lossy, so exact colours cannot be asked for. The blocks use only 0 and 255 per
    // channel, so 24 levels still tell them apart.
    ExpectPixels(PixelsOf(image), expected, 24);
}

// The orientation tag as GDI+ hands it over, as a property. Wine's GDI+
// gives none for a JPEG's Exif block, so the tagged files here are TIFF.
TEST(Image, ReadsTheOrientationTag) {
    const std::string blocks = ReadFileBytes(ProgramFolder() + L"blocks.jpg");
    ASSERT_FALSE(blocks.empty());
    const zelvane::Picture card = test_support::MakeBlockCard(32, 16);
    TempFolder folder;
    // A tag of 0 is what a file without orientation has to report, in JPEG and TIFF alike.
    const struct {
        const wchar_t* name;
        test_support::Bytes file;
        int tag;
    } cases[] = {
        {L"plain.jpg", test_support::Bytes(blocks.begin(), blocks.end()), 0},
        {L"untagged.tif", test_support::EncodeTiffWithOrientation(card, 0), 0},
        {L"tag-6.tif", test_support::EncodeTiffWithOrientation(card, 6), 6},
        {L"tag-7.tif", test_support::EncodeTiffWithOrientation(card, 7), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder.File(c.name);
        WriteFileBytes(path, Chars(c.file));
        CImage image;
        ASSERT_EQ(image.Load(path.c_str()), S_OK);
        EXPECT_EQ(image.GetOrientationTag(), c.tag);
        EXPECT_GT(image.GetWidth(), 0);
    }
}

TEST(Image, DamagedOrForeignDataFailsCleanly) {
    const std::string png = Chars(test_support::EncodePngRgb(testpics::LetterF()));
    const std::string jpeg = ReadFileBytes(ProgramFolder() + L"blocks.jpg");
    ASSERT_FALSE(jpeg.empty());
    struct FailCase {
        const wchar_t* name;
        std::string bytes;
    };
    // The first 33 bytes of a PNG are its 8-byte signature and the 25-byte IHDR chunk, so
    // header-only.png states a size but has no pixel data.
    const FailCase cases[] = {
        {L"truncated.png", png.substr(0, png.size() - 40)},  // cut inside the pixel data
        {L"header-only.png", png.substr(0, 33)},
        {L"truncated.jpg", jpeg.substr(0, 160)},  // cut inside the tables
        {L"text.png", "This is a text file, not a picture.\r\n"},
        {L"empty.png", ""},
    };
    TempFolder folder;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder.File(row.name);
        WriteFileBytes(path, row.bytes);
        CImage image;
        EXPECT_TRUE(FAILED(image.Load(path.c_str())));
        EXPECT_TRUE(image.IsNull());
        // Room for a single pixel is enough, because the call has to fail on an image that holds
        // no picture.
        BYTE row0[3];
        EXPECT_TRUE(FAILED(image.CopyRowBgr(0, row0)));
    }
    CImage image;
    EXPECT_TRUE(FAILED(image.Load(folder.File(L"missing.png").c_str())));
    EXPECT_TRUE(FAILED(image.Load(folder.Path().c_str())));  // a folder
    EXPECT_TRUE(image.IsNull());
}

// The order of steps matters: the file is deleted while the image is loaded, so the later pixel
// check can only be met from memory, and the second Load fails because the path is gone.
TEST(Image, FileIsFreeOncePixelsAreReadAndAFailedLoadDropsTheOldPicture) {
    TempFolder folder;
    const std::wstring path = folder.File(L"f.png");
    WriteFileBytes(path, Chars(test_support::EncodePngRgb(testpics::LetterF())));
    CImage image;
    ASSERT_EQ(image.Load(path.c_str()), S_OK);
    BYTE first[18];
    ASSERT_EQ(image.CopyRowBgr(0, first), S_OK);
    // Nobody holds the file once the pixels are read: it can be opened exclusively and deleted.
    OwnedFileHandle exclusive(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            0, nullptr));
    // A share mode of 0 makes the open fail if any other handle to the file is still open.
    EXPECT_TRUE(exclusive);
    // This handle shares nothing, deletion included, so it must be closed before DeleteFileW can
    // succeed.
    exclusive.Reset();
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
    ExpectPixels(PixelsOf(image), testpics::LetterF(), 0);

    BYTE row[18];
    // The letter has rows 0 to 4, so 5 is the first row past the end.
    EXPECT_TRUE(FAILED(image.CopyRowBgr(5, row)));
    EXPECT_TRUE(FAILED(image.CopyRowBgr(-1, row)));
    EXPECT_TRUE(FAILED(image.Load(path.c_str())));
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.GetWidth(), 0);
}

}  // namespace
