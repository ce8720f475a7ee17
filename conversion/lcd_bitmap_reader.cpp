/*
 * Checks a .zlv file as a whole and only then decodes it. DecodeLcdBitmap calls ReadLcdBitmapInfo
 * before it touches a row, and the two row decoders rely on that: they test no bounds themselves.
 * Row lengths come from the writer's LcdRowBytes, so both directions agree on where each row
 * starts.
 */
#include "lcd_bitmap_reader.h"

#include <string>

#include "preview_size.h"

namespace zelvane {

namespace {

constexpr std::size_t kHeaderBytes = 3;

// The mask lets callers pass a whole byte when they want its low nibble. Times 17 repeats the
// nibble: 0xA becomes 0xAA, and 15 reaches the full 255.
std::uint8_t Level(unsigned nibble) { return static_cast<std::uint8_t>((nibble & 0xF) * 17); }

void DecodeOnePixelInTwoBytes(const std::uint8_t* in, Rgb* row, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, in += 2)
        row[x] = {Level(in[0]), Level(in[1] >> 4), Level(in[1])};
}

void DecodeTwoPixelsInThreeBytes(const std::uint8_t* in, Rgb* row, std::int32_t width) {
    // With an odd width the last column is never assigned and keeps the black the Picture was
    // filled with.
    for (std::int32_t x = 0; x + 1 < width; x += 2, in += 3) {
        row[x] = {Level(in[0] >> 4), Level(in[0]), Level(in[1] >> 4)};
        row[x + 1] = {Level(in[1]), Level(in[2] >> 4), Level(in[2])};
    }
}

}  // namespace

LcdBitmapInfo ReadLcdBitmapInfo(const std::uint8_t* data, std::size_t size) {
    // Comes first because the checks below read data[0] to data[2].
    if (size < kHeaderBytes)
        throw MalformedLcdBitmapError("shorter than the 3-byte header");
    LcdBitmapInfo info;
    if (data[0] != 2 && data[0] != 4)
        throw MalformedLcdBitmapError("unknown mode " + std::to_string(data[0]));
    info.mode = static_cast<LcdMode>(data[0]);
    info.width = data[1];
    info.height = data[2];
    if (info.width > kPanelEdge || info.height > kPanelEdge)
        throw MalformedLcdBitmapError("size " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                                      " is beyond the 130 x 130 panel");
    // The length must match exactly, so trailing bytes are refused as well as missing ones. A 5 x
    // 2 picture in mode 2 needs 3 + 2 * 7 = 17 bytes.
    const std::size_t expected = kHeaderBytes + static_cast<std::size_t>(info.height) * LcdRowBytes(info.width, info.mode);
    if (size != expected)
        throw MalformedLcdBitmapError("length " + std::to_string(size) + " bytes, expected " + std::to_string(expected) +
                                      " for mode " + std::to_string(data[0]) + " " + std::to_string(info.width) + "x" +
                                      std::to_string(info.height));
    return info;
}

Picture DecodeLcdBitmap(const std::uint8_t* data, std::size_t size) {
    const LcdBitmapInfo info = ReadLcdBitmapInfo(data, size);
    Picture picture(info.width, info.height);
    const std::size_t rowBytes = LcdRowBytes(info.width, info.mode);
    for (std::int32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* in = data + kHeaderBytes + static_cast<std::size_t>(y) * rowBytes;
        if (info.mode == LcdMode::OnePixelInTwoBytes)
            DecodeOnePixelInTwoBytes(in, picture.Row(y), info.width);
        else
            DecodeTwoPixelsInThreeBytes(in, picture.Row(y), info.width);
    }
    return picture;
}

}  // namespace zelvane
