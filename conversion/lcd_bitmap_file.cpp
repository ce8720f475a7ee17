/*
 * Packs a picture into .zlv bytes and hands them to a sink row by row. EncodeLcdBitmap drives the
 * whole path: the mode byte first, then WriteLcdBitmapPicture for the size bytes and rows, both
 * into one memory sink whose vector becomes the result. The mode byte has to go first because
 * WriteLcdBitmapPicture does not write it and closes the sink when it ends.
 */
#include "lcd_bitmap_file.h"

#include <utility>

#include "preview_size.h"

namespace zelvane {

namespace {

std::uint8_t Nibble(std::uint8_t channel) { return static_cast<std::uint8_t>(channel >> 4); }

void EncodeOnePixelInTwoBytes(const Rgb* row, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x, out += 2) {
        const Rgb p = row[x];
        out[0] = Nibble(p.red);
        // The shift binds tighter than the |, so green 0xAB and blue 0xCD give 0xA0 | 0x0C = 0xAC.
        out[1] = static_cast<std::uint8_t>(Nibble(p.green) << 4 | Nibble(p.blue));
    }
}

void EncodeTwoPixelsInThreeBytes(const Rgb* row, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x + 1 < width; x += 2, out += 3) {
        const Rgb a = row[x];
        const Rgb b = row[x + 1];
        out[0] = static_cast<std::uint8_t>(Nibble(a.red) << 4 | Nibble(a.green));
        out[1] = static_cast<std::uint8_t>(Nibble(a.blue) << 4 | Nibble(b.red));
        out[2] = static_cast<std::uint8_t>(Nibble(b.green) << 4 | Nibble(b.blue));
    }
    // The loop has left out just past the last full pair. For width 5 the row is 7 bytes, the two
    // pairs fill bytes 0 to 5, and this is byte 6.
    if (width % 2 != 0)
        out[0] = 0;  // the byte no pair fills: fixed, so a picture always gives the same file
}

void WriteByte(LcdFileSink& file, std::uint8_t value) { file.Write(&value, 1); }

// The file's bytes in memory. Never fails but for std::bad_alloc.
class MemoryLcdFileSink final : public LcdFileSink {
public:
    void Write(const void* data, std::size_t bytes) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
    }
    void Close() override {}
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};


}  // namespace

std::size_t LcdRowBytes(std::int32_t width, LcdMode mode) {
    const auto w = static_cast<std::size_t>(width);
    return mode == LcdMode::OnePixelInTwoBytes ? 2 * w : (3 * w) / 2;
}

std::size_t EncodeLcdRow(const Picture& picture, std::int32_t y, LcdMode mode, std::uint8_t* rowBuffer) {
    const std::int32_t width = picture.Width();
    if (mode == LcdMode::OnePixelInTwoBytes)
        EncodeOnePixelInTwoBytes(picture.Row(y), width, rowBuffer);
    else
        EncodeTwoPixelsInThreeBytes(picture.Row(y), width, rowBuffer);
    return LcdRowBytes(width, mode);
}

const char* PictureTooLargeError::what() const noexcept {
    return "picture larger than the 130 x 130 panel";
}

void WriteLcdModeByte(LcdFileSink& file, LcdMode mode) { WriteByte(file, static_cast<std::uint8_t>(mode)); }

void WriteLcdBitmapPicture(LcdFileSink& file, const Picture& picture, LcdMode mode) {
    // Must come before the row buffer is used: 130 pixels in mode 4 fill its 260 bytes exactly. It
    // also keeps both sizes within the single byte each gets.
    if (picture.Width() > kPanelEdge || picture.Height() > kPanelEdge)
        throw PictureTooLargeError();
    WriteByte(file, static_cast<std::uint8_t>(picture.Width()));
    WriteByte(file, static_cast<std::uint8_t>(picture.Height()));
    std::uint8_t row[kMaxLcdRowBytes];
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::size_t bytes = EncodeLcdRow(picture, y, mode, row);
        // Only a picture of width 0 has empty rows; its file is just the header.
        if (bytes != 0)
            file.Write(row, bytes);
    }
    file.Close();
}

std::vector<std::uint8_t> EncodeLcdBitmap(const Picture& picture, LcdMode mode) {
    MemoryLcdFileSink sink;
    WriteLcdModeByte(sink, mode);
    WriteLcdBitmapPicture(sink, picture, mode);
    // Bytes() returns a reference to a member, so without the move the whole vector would be
    // copied.
    return std::move(sink.Bytes());
}

}  // namespace zelvane
