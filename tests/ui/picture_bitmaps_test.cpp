/*
 * Checks the conversions between Picture and GDI bitmaps in both directions. Bitmaps come from
 * CreateBitmapFromPicture, from a hand-built DIB section, from CopyImage and from CreateBitmap;
 * PictureFromBitmap reads them back, and ExpectSamePicture compares size and pixels. Building some
 * of them without CreateBitmapFromPicture matters because a mistake made alike in both directions,
 * such as swapped channels, would cancel out in a round trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "PictureBitmaps.h"
#include "test_pictures.h"

namespace {

using zelvane::Picture;
using zelvane::Rgb;

// The assertions end only this helper, at the first difference; the calling test runs on.
void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            ASSERT_EQ(actual.PixelAt(x, y), expected.PixelAt(x, y)) << "pixel (" << x << ", " << y << ")";
}

// A DIB section of the picture laid out by hand, either way up.
OwnedBitmap HandMadeDib(const Picture& picture, int bitsPerPixel, bool bottomUp) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width();
    // A negative height asks GDI for rows stored top-down.
    info.bmiHeader.biHeight = bottomUp ? picture.Height() : -picture.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    OwnedBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return bitmap;
    const int bytesPerPixel = bitsPerPixel / 8;
    // Rows are padded to four bytes: 6 pixels at 24 bits are 144 bits, (144 + 31) / 32 = 5 words,
    // so 20 bytes for 18 of colour.
    const std::size_t stride = ((picture.Width() * bitsPerPixel + 31) / 32) * 4;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        // Bottom-up, the top row of a 5-row picture lands at index 4, the last in memory.
        BYTE* row = static_cast<BYTE*>(bits) + (bottomUp ? picture.Height() - 1 - y : y) * stride;
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb c = picture.PixelAt(x, y);
            BYTE* p = row + x * bytesPerPixel;
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            if (bytesPerPixel == 4)
                p[3] = 0x5A;  // whatever the fourth byte holds, it is not colour
        }
    }
    return bitmap;
}

TEST(PictureBitmaps, PreviewBitmapIsA24BitDibSectionOfThePicture) {
    const Picture f = testpics::LetterF();
    OwnedBitmap bitmap = CreateBitmapFromPicture(f);
    ASSERT_TRUE(bitmap);
    DIBSECTION dib{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for a device-dependent bitmap it
    // returns the smaller size of BITMAP.
    ASSERT_EQ(::GetObjectW(bitmap.Get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBmih.biBitCount, 24);
    EXPECT_EQ(dib.dsBm.bmWidth, 6);
    EXPECT_EQ(dib.dsBm.bmHeight, 5);
    ExpectSamePicture(PictureFromBitmap(bitmap.Get()), f);
}

TEST(PictureBitmaps, ReadsDibSectionsEitherWayUp) {
    const Picture f = testpics::LetterF();
    struct Layout {
        int bitsPerPixel;
        bool bottomUp;
    };
    for (const Layout layout : {Layout{24, true}, Layout{24, false}, Layout{32, true}, Layout{32, false}}) {
        SCOPED_TRACE(testing::Message() << layout.bitsPerPixel << " bpp, " << (layout.bottomUp ? "bottom-up" : "top-down"));
        OwnedBitmap bitmap = HandMadeDib(f, layout.bitsPerPixel, layout.bottomUp);
        ASSERT_TRUE(bitmap);
        ExpectSamePicture(PictureFromBitmap(bitmap.Get()), f);
    }
}

TEST(PictureBitmaps, CopiesMadeForTheSaveReadBackTheSamePixels) {
    const Picture f = testpics::LetterF();
    OwnedBitmap original = CreateBitmapFromPicture(f);
    ASSERT_TRUE(original);
    // With LR_CREATEDIBSECTION the copy is a DIB section; without it, a device-dependent bitmap,
    // so both kinds are read.
    for (const UINT flags : {UINT{LR_CREATEDIBSECTION}, UINT{0}}) {
        SCOPED_TRACE(testing::Message() << "CopyImage flags " << flags);
        OwnedBitmap copy(static_cast<HBITMAP>(::CopyImage(original.Get(), IMAGE_BITMAP, 0, 0, flags)));
        ASSERT_TRUE(copy);
        ExpectSamePicture(PictureFromBitmap(copy.Get()), f);
    }
}

TEST(PictureBitmaps, ReadsADeviceDependentBitmap) {
    const Picture f = testpics::LetterF();
    std::vector<std::uint32_t> pixels;  // 32-bit rows, top-down, as CreateBitmap takes them
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x) {
            const Rgb c = f.PixelAt(x, y);
            // Red sits in bits 16 to 23, so in memory the bytes run blue, green, red, zero, as in
            // a 32-bit DIB.
            pixels.push_back(std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue);
        }
    OwnedBitmap bitmap(::CreateBitmap(6, 5, 1, 32, pixels.data()));
    ASSERT_TRUE(bitmap);
    ExpectSamePicture(PictureFromBitmap(bitmap.Get()), f);
}

TEST(PictureBitmaps, EmptyAndMissingBitmaps) {
    EXPECT_FALSE(CreateBitmapFromPicture(Picture()));
    EXPECT_FALSE(CreateBitmapFromPicture(Picture(0, 7)));
    EXPECT_THROW(PictureFromBitmap(nullptr), std::runtime_error);
    OwnedBitmap deleted = CreateBitmapFromPicture(testpics::LetterF());
    // Get leaves ownership with the wrapper, so after Reset this is the value of a deleted handle,
    // which must be refused like null.
    const HBITMAP stale = deleted.Get();
    deleted.Reset();
    EXPECT_THROW(PictureFromBitmap(stale), std::runtime_error);
}

}  // namespace
