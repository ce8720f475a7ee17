/*
 * Pins the .zlv writer at two levels: the bytes of a single encoded row, and the sequence of
 * writes that makes a whole file. Row tests encode into a guarded buffer and compare with worked
 * values. File tests replace the real file with RecordingLcdFileSink, which keeps each write
 * separate, so that write order, failure and closing can be checked as well as content. The caller
 * writes the mode byte first; WriteLcdBitmapPicture adds the width, the height and the rows, then
 * closes the sink.
 */
#include "lcd_bitmap_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "preview_size.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every write; can be told to fail on its N-th write (1-based).
class RecordingLcdFileSink : public LcdFileSink {
public:
    // The default of 0 means no failure, because the call counter is raised before it is compared
    // and so starts at 1.
    explicit RecordingLcdFileSink(int failOnWrite = 0) : m_failOnWrite(failOnWrite) {}

    void Write(const void* data, std::size_t bytes) override {
        // A logic_error, unlike the runtime_error of the simulated full disk, so a late write
        // cannot pass for the failure a test expects.
        if (m_closed)
            throw std::logic_error("write after close");
        // Throws before recording, so a failure on write N leaves N - 1 entries in writes.
        if (++m_writeCalls == m_failOnWrite)
            throw std::runtime_error("disk full");
        const auto* p = static_cast<const std::uint8_t*>(data);
        writes.emplace_back(p, p + bytes);
    }
    void Close() override { m_closed = true; }

    Bytes AllBytes() const {
        Bytes all;
        for (const Bytes& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    bool closed() const { return m_closed; }

    // One entry per Write call, which keeps the boundaries between writes visible; AllBytes joins
    // them when only the content matters.
    std::vector<Bytes> writes;

private:
    int m_failOnWrite;
    int m_writeCalls = 0;
    bool m_closed = false;
};

Picture RowOf(std::vector<Rgb> pixels) {
    Picture picture(static_cast<std::int32_t>(pixels.size()), 1);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        picture.SetPixel(static_cast<std::int32_t>(x), 0, pixels[x]);
    return picture;
}

// Encodes row 0 into a buffer one byte longer than the longest row, so that even a full row has a
// guard byte after it.
Bytes EncodeRow(const Picture& picture, LcdMode mode) {
    std::uint8_t buffer[kMaxLcdRowBytes + 1];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);  // shows bytes the encoder failed to set
    // The returned length locates the guard: the byte just past it must still hold the fill value.
    const std::size_t length = EncodeLcdRow(picture, 0, mode, buffer);
    EXPECT_EQ(buffer[length], 0xEE) << "wrote past the row";
    return Bytes(buffer, buffer + length);
}

struct RowCase {
    const char* name;
    std::vector<Rgb> pixels;
    LcdMode mode;
    Bytes expected;
};

// Each channel keeps its high four bits. In mode 4, AB CD EF keeps A, C, E and is stored as 0A CE,
// with the top four bits zero. In mode 2 the pair 12 34 56, 78 9A BC keeps 1 3 5 7 9 B, packed
// without gaps as 13 57 9B.
TEST(EncodeLcdRow, PacksPixelsAsDocumented) {
    const Rgb abcdef{0xAB, 0xCD, 0xEF}, a{0x12, 0x34, 0x56}, b{0x78, 0x9A, 0xBC};
    const Rgb low{0x0F, 0x0F, 0x0F}, high{0xF0, 0xF0, 0xF0}, white{0xFF, 0xFF, 0xFF};
    const RowCase cases[] = {
        {"mode 4 worked value", {abcdef}, LcdMode::OnePixelInTwoBytes, {0x0A, 0xCE}},
        {"mode 2 worked pair", {a, b}, LcdMode::TwoPixelsInThreeBytes, {0x13, 0x57, 0x9B}},
        {"mode 4 keeps order", {a, b}, LcdMode::OnePixelInTwoBytes, {0x01, 0x35, 0x07, 0x9B}},
        {"0x0F reduces to 0, 0xF0 to 15", {low, high}, LcdMode::TwoPixelsInThreeBytes, {0x00, 0x0F, 0xFF}},
        {"0x0F and 0xF0 in mode 4", {low, high}, LcdMode::OnePixelInTwoBytes, {0x00, 0x00, 0x0F, 0xFF}},
        {"mode 2, W = 1: no pair, one zero byte", {white}, LcdMode::TwoPixelsInThreeBytes, {0x00}},
        {"mode 2, W = 5: last column unread, last byte zero",
         {a, b, a, b, white}, LcdMode::TwoPixelsInThreeBytes, {0x13, 0x57, 0x9B, 0x13, 0x57, 0x9B, 0x00}},
        {"mode 2, W = 3", {b, a, white}, LcdMode::TwoPixelsInThreeBytes, {0x79, 0xB1, 0x35, 0x00}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeRow(RowOf(c.pixels), c.mode), c.expected);
    }
}

// Mode 2 takes 3 bytes for 2 pixels, rounded down: 5 pixels give 15 / 2 = 7 bytes, of which two
// pairs fill 6.
TEST(EncodeLcdRow, RowLengthFollowsMode) {
    EXPECT_EQ(LcdRowBytes(130, LcdMode::OnePixelInTwoBytes), 260u);
    EXPECT_EQ(LcdRowBytes(130, LcdMode::TwoPixelsInThreeBytes), 195u);
    EXPECT_EQ(LcdRowBytes(5, LcdMode::TwoPixelsInThreeBytes), 7u);
    EXPECT_EQ(LcdRowBytes(0, LcdMode::TwoPixelsInThreeBytes), 0u);
    EXPECT_EQ(LcdModeFor(1), LcdMode::OnePixelInTwoBytes);
    EXPECT_EQ(LcdModeFor(0), LcdMode::TwoPixelsInThreeBytes);
}

// A picture whose pixels differ row by row, so a row written twice or out of order shows.
Picture Gradient(std::int32_t width, std::int32_t height) {
    // Encoding drops the low four bits, so neighbouring rows can share a green level. Blue still
    // tells them apart in a wide picture: at x = 15 it is 15 in row 0 but 16 in row 1, level 0
    // against level 1.
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2),
                                    static_cast<std::uint8_t>(x + y)});
    return picture;
}

// File sizes are 3 header bytes plus 97 rows: 3 + 97 x 260 = 25,223 in mode 4 and 3 + 97 x 195 =
// 18,918 in mode 2. Width and height differ so that swapping them shows.
TEST(WriteLcdBitmapPicture, WritesHeaderBytesSinglyThenOneWritePerRow) {
    const struct {
        LcdMode mode;
        std::size_t rowBytes;
        std::size_t fileBytes;
    } cases[] = {{LcdMode::OnePixelInTwoBytes, 260, 25223}, {LcdMode::TwoPixelsInThreeBytes, 195, 18918}};
    const Picture picture = Gradient(130, 97);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        RecordingLcdFileSink sink;
        WriteLcdModeByte(sink, c.mode);
        WriteLcdBitmapPicture(sink, picture, c.mode);
        ASSERT_EQ(sink.writes.size(), 3u + 97u);
        EXPECT_EQ(sink.writes[0], Bytes{static_cast<std::uint8_t>(c.mode)});
        EXPECT_EQ(sink.writes[1], Bytes{130});
        EXPECT_EQ(sink.writes[2], Bytes{97});
        for (std::int32_t y = 0; y < 97; ++y) {
            std::uint8_t row[kMaxLcdRowBytes];
            ASSERT_EQ(EncodeLcdRow(picture, y, c.mode, row), c.rowBytes);
            // The first three writes are the header, so row y is write 3 + y.
            ASSERT_EQ(sink.writes[3 + y], Bytes(row, row + c.rowBytes)) << "row " << y;
        }
        EXPECT_EQ(sink.AllBytes().size(), c.fileBytes);
        EXPECT_TRUE(sink.closed());
    }
}

// With no height there are no rows; with no width a row has 0 bytes. Either way the sink gets just
// the three header writes and must still be closed.
TEST(WriteLcdBitmapPicture, EmptyPicturesGiveHeaderOnly) {
    const struct {
        std::int32_t width, height;
    } cases[] = {{130, 0}, {0, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RecordingLcdFileSink sink;
        WriteLcdModeByte(sink, LcdMode::TwoPixelsInThreeBytes);
        WriteLcdBitmapPicture(sink, Picture(c.width, c.height), LcdMode::TwoPixelsInThreeBytes);
        const Bytes expected{2, static_cast<std::uint8_t>(c.width), static_cast<std::uint8_t>(c.height)};
        EXPECT_EQ(sink.AllBytes(), expected);
        EXPECT_EQ(sink.writes.size(), 3u) << "an empty row is not written";
        EXPECT_TRUE(sink.closed());
    }
}

// A 4 x 3 picture takes six writes. Failing each of the first five covers the mode byte, both size
// bytes and two of the rows; the exception must reach the caller with nothing more written and the
// sink left open.
TEST(WriteLcdBitmapPicture, StopsAtTheFailingWrite) {
    const Picture picture = Gradient(4, 3);
    for (int failing = 1; failing <= 5; ++failing) {
        SCOPED_TRACE("fails on write " + std::to_string(failing));
        RecordingLcdFileSink sink(failing);
        EXPECT_THROW(
            {
                WriteLcdModeByte(sink, LcdMode::OnePixelInTwoBytes);
                WriteLcdBitmapPicture(sink, picture, LcdMode::OnePixelInTwoBytes);
            },
            std::runtime_error);
        EXPECT_EQ(sink.writes.size(), static_cast<std::size_t>(failing - 1));
        EXPECT_FALSE(sink.closed());
    }
}

// No mode byte is written here, so an empty sink proves that the size check comes before the width
// byte. 131 would fit in a byte, so the limit tested is the panel's edge; 256 would not fit at
// all.
TEST(WriteLcdBitmapPicture, RefusesPicturesBeyondThePanelBeforeWriting) {
    const struct {
        std::int32_t width, height;
    } cases[] = {{131, 1}, {1, 131}, {256, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RecordingLcdFileSink sink;
        EXPECT_THROW(WriteLcdBitmapPicture(sink, Picture(c.width, c.height), LcdMode::OnePixelInTwoBytes),
                     PictureTooLargeError);
        EXPECT_TRUE(sink.writes.empty());
    }
    RecordingLcdFileSink edge;
    WriteLcdBitmapPicture(edge, Picture(kPanelEdge, kPanelEdge), LcdMode::OnePixelInTwoBytes);
    // Two header bytes, not three, because this test skips WriteLcdModeByte.
    EXPECT_EQ(edge.AllBytes().size(), 2u + 130u * 260u);
}

}  // namespace
}  // namespace zelvane
