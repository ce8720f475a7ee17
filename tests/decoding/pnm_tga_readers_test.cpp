// Our PNM and TGA readers on hand-made files: header layouts the libraries'
// comparison (pnm_tga_readers_linux_test.cpp) does not write, what is told
// for a TGA and what is not, and damaged headers refused in their words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_decoder.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length comes from the string, not from a terminator, so zero bytes already held in a
// std::string reach the file.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "red,blue" for a 2 x 1 picture of those two, the pixels otherwise, or the refusal.
std::string Outcome(const Bytes& file) {
    // Opening and decoding share one try, so a refusal at either step ends up as the same kind of
    // string, which a table can compare with a picture's.
    try {
        StandardPictureDecoder decoder;
        // Sizes of 0 and 0 ask for the picture's own size, so no resampling blurs the expected
        // values.
        const Picture picture = decoder.OpenMemory(file.data(), file.size(), DecodeLimits{})->DecodeResized(0, 0);
        std::string shown;
        // Only row 0 is listed: a taller picture would show its height in the result but not its
        // other rows.
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, 0);
            shown += (x ? " " : "") + std::to_string(p.red) + "," + std::to_string(p.green) + "," +
                     std::to_string(p.blue);
        }
        return std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + ": " + shown;
    } catch (const ConversionError& e) {
        // The message is compared word for word, so rewording a refusal in the readers means
        // changing the tables too. An exception of another type passes through and fails the test.
        return e.what();
    }
}

TEST(PnmPictureReader, HeaderLayoutsAndDamage) {
    // The explicit length of 6 keeps the zero bytes; without it the string would end after the
    // first \xFF. It holds one red and one blue pixel, three bytes each.
    const std::string pixels("\xFF\x00\x00\x00\x00\xFF", 6);
    // Some results need working out. In P1 a 1 is black, so "10" gives 0,0,0 and then 255,255,255.
    // With maxval 100, the sample 250 is held to 100 and so gives 255. The picture with 32-bit
    // sides has no raster at all, yet must be refused for its size, so that check has to come
    // before the one on the file's length.
    const struct {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"comments between every field", Of("P6#a\n2#b\n#c\n 1 # d\n255#e\n" + pixels), "2x1: 255,0,0 0,0,255"},
        {"CR LF line ends", Of("P6\r\n2 1\r\n255\n" + pixels), "2x1: 255,0,0 0,0,255"},
        {"samples above maxval count as maxval", Of("P2 2 1 100 100 250"), "2x1: 255,255,255 255,255,255"},
        {"a text bitmap's digits need no space", Of("P1 2 1\n10"), "2x1: 0,0,0 255,255,255"},
        {"a text raster's comment", Of("P3 2 1 255 255 0 0 # the second\n0 0 255"), "2x1: 255,0,0 0,0,255"},
        {"PAM, an empty tuple type", Of("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE\nENDHDR\n" + pixels),
         "2x1: 255,0,0 0,0,255"},
        {"PAM, a tuple type of two words",
         Of("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB picture\nENDHDR\n" + pixels),
         "2x1: 255,0,0 0,0,255"},
        {"maxval 0", Of("P5 2 1 0\n\x00\x00"), "cannot decode (PNM largest value 0 is out of range)"},
        {"maxval 65536", Of("P5 2 1 65536\n\x00\x00\x00\x00"),
         "cannot decode (PNM largest value 65536 is out of range)"},
        {"PAM of 5 samples a pixel", Of("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n"),
         "cannot decode (PAM of 5 samples a pixel is not supported)"},
        {"no pixels", Of("P6 0 1 255\n"), "cannot decode (PNM picture has no pixels)"},
        {"a letter in the size", Of("P6 2x1 255\n" + pixels), "cannot decode (PNM width is damaged)"},
        {"a letter among text samples", Of("P2 2 1 255 1 x"), "cannot decode (PNM pixel data is damaged)"},
        {"header cut short", Of("P6 2 1"), "cannot decode (PNM header is cut short)"},
        {"a text raster one sample short", Of("P3 2 1 255 255 0 0 0 0"),
         "cannot decode (the file is too short for a 2x1 picture)"},
        {"a binary raster one byte short", Of("P6 2 1 255\n" + pixels.substr(1)),
         "cannot decode (the file is too short for a 2x1 picture)"},
        {"sides of 32 bits", Of("P6 4294967295 4294967295 255\n"),
         "picture too large (4294967295x4294967295 is more than 178956970 pixels)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.file), c.expected) << c.what;
}

// 18 header bytes: a 2 x 1 true-colour picture, top-down, then its pixels.
Bytes Tga(std::uint8_t mapType, std::uint8_t type, std::uint8_t bits, std::uint8_t descriptor) {
    // 18 header bytes and room for two pixels of up to four bytes. The zero fill also stands for
    // the fields not set below, among them an empty image ID and the high bytes of both sides.
    Bytes file(26, 0);
    // Width and height are little-endian pairs at 12 and 14, so setting the low byte alone gives 2
    // and 1.
    file[1] = mapType, file[2] = type, file[12] = 2, file[14] = 1, file[16] = bits, file[17] = descriptor;
    // At 24 bits the first pixel is bytes 18 to 20, with red last, and the second is 21 to 23,
    // with blue first. Bytes 24 and 25 are then left over.
    file[20] = 255, file[21] = 255;  // red, then blue, as BGR (a 32-bit pixel takes two more bytes)
    return file;
}

// Works on its own copy. The count must not exceed the file's size, or the unsigned subtraction
// wraps round.
Bytes WithoutLast(Bytes file, std::size_t bytes) {
    file.resize(file.size() - bytes);
    return file;
}

// A TGA has no signature at its start, so the header's values decide whether the bytes are taken
// for one. Values outside the defined ones get the decoder's general refusal; a believable header
// with unsupported depth or too few pixels gets a specific one.
TEST(TgaPictureReader, OnlyAHeaderOfDefinedValuesIsTakenForATga) {
    const std::string notAFormat = "cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)";
    // In the last byte of the header 0x20 means top-down and 0x10 right to left, so 0x30 puts blue
    // first. 0x60 adds an interleaving bit, and 0x29 has 9 in the low four bits, which count alpha
    // bits. Cutting 3 bytes from 26 leaves 23, one fewer than the 24 that two 24-bit pixels need,
    // because two of those cut were spare.
    const struct {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"true colour, top-down", Tga(0, 2, 24, 0x20), "2x1: 255,0,0 0,0,255"},
        {"right to left", Tga(0, 2, 24, 0x30), "2x1: 0,0,255 255,0,0"},
        {"no image type", Tga(0, 0, 24, 0x20), notAFormat},
        {"image type 4", Tga(0, 4, 24, 0x20), notAFormat},
        {"a mapped type without a map", Tga(0, 1, 8, 0x20), notAFormat},
        {"a colour map type of 2", Tga(2, 2, 24, 0x20), notAFormat},
        {"12 bits a pixel", Tga(0, 2, 12, 0x20), notAFormat},
        {"interleaving bits", Tga(0, 2, 24, 0x60), notAFormat},
        {"more than 8 alpha bits", Tga(0, 2, 24, 0x29), notAFormat},
        {"8-bit true colour", Tga(0, 2, 8, 0x20),
         "cannot decode (TGA of type 2 and 8 bits a pixel is not supported)"},
        {"plain, a byte short", WithoutLast(Tga(0, 2, 24, 0x20), 3),
         "cannot decode (the file is too short for a 2x1 picture)"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the label tells
    // which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.file), c.expected) << c.what;
}

}  // namespace
}  // namespace zelvane
