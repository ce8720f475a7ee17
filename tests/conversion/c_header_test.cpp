/*
 * Checks the C source text generated for .zlv files, raw panel data and animations, mostly by
 * searching the output for exact fragments. The inputs are small hand-made byte arrays, so the
 * expected array text can be worked out from them directly. Together the cases cover identifiers,
 * the leading comment, array element types, frame offsets and refused input. Changing the wording
 * or spacing of the generated text breaks these tests even when the C stays valid.
 */
#include "c_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CHeaderTest, IdentifiersAreValidC) {
    // The extension goes, and other characters that C does not allow become underscores. A leading
    // digit, a keyword or a leading underscore brings the zlv_ prefix. In the last case each
    // accented letter is two UTF-8 bytes, so the name becomes __t__ and then zlv___t__.
    const struct {
        const char* path;
        const char* id;
    } cases[] = {
        {"out/photo.h", "photo"},
        {"my photo-1.h", "my_photo_1"},
        {"2024.h", "zlv_2024"},
        {"int.h", "zlv_int"},
        {".h", "zlv__h"},
        {"a.b.c.h", "a_b_c"},
        {"\xc3\xa9t\xc3\xa9.h", "zlv___t__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CIdentifierFor(c.path), c.id);
    }
}

TEST(CHeaderTest, CHeaderNamesItsPartsAndKeepsTheCommentClosed) {
    const Bytes zlv = {2, 2, 1, 0x12, 0x34, 0x56};
    // The source name holds a comment end, which would close the generated comment early if it
    // were copied unchanged; the output must split it with a space.
    const std::string text = CHeaderFor(zlv, "dir/logo.h", "evil*/name.png");
    EXPECT_NE(text.find("#define LOGO_WIDTH 2\n"), std::string::npos);
    EXPECT_NE(text.find("#define LOGO_HEIGHT 1\n"), std::string::npos);
    EXPECT_NE(text.find("#define LOGO_MODE 2\n"), std::string::npos);
    EXPECT_NE(text.find("static const unsigned char logo[6] = {\n    0x02, 0x02, 0x01, 0x12, 0x34, 0x56\n};"),
              std::string::npos);
    EXPECT_NE(text.find("evil* /name.png"), std::string::npos);
    // The offset 8 is the length of " bytes. " before the comment end. Since find returns the
    // first match, an earlier end coming from the file name would make the two positions differ.
    EXPECT_EQ(text.find("*/"), text.find(" bytes. */") + 8);  // the only comment end is the comment's own
}

// 8-bit compilers (avr-gcc) take at most 32,767 bytes in one object: the
// comment says when the array is larger, counting the array's own bytes.
TEST(CHeaderTest, CommentWarnsOfArraysPast32767Bytes) {
    auto zlv = [](std::uint8_t mode, int width, int height, std::size_t rowBytes) {
        // Width and height are one byte each in the header, so 130 still fits. The pixel bytes are
        // left zero because only the length matters here.
        Bytes bytes = {mode, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height)};
        bytes.resize(3 + rowBytes * static_cast<std::size_t>(height));
        return bytes;
    };
    const Bytes full4 = zlv(4, 130, 130, 260);  // 33,803 bytes
    const Bytes full2 = zlv(2, 130, 130, 195);  // 25,353
    // 3 + 252 x 130 = 32,763 is just under the limit; the next even width, 128, would give 3 + 256
    // x 130 = 33,283.
    const Bytes edge4 = zlv(4, 126, 130, 252);  // 32,763
    const char kWarning[] = "more than the 32767 one object may";
    EXPECT_NE(CHeaderFor(full4, "a.h", "a.png").find("The array is 33803 bytes: more than the 32767"),
              std::string::npos);
    EXPECT_EQ(CHeaderFor(full2, "a.h", "a.png").find(kWarning), std::string::npos);
    EXPECT_EQ(CHeaderFor(edge4, "a.h", "a.png").find(kWarning), std::string::npos);
    COutputOptions words;
    words.type = CElementType::Uint16;
    // As words the array leaves out the 3 header bytes: 33,803 - 3 = 33,800, or 16,900 words. That
    // is still past the limit, so the warning must stay.
    EXPECT_EQ(CArrayBytes(full4, CElementType::Uint16), 33800u);
    EXPECT_NE(CHeaderFor(full4, "a.h", "a.png", words).find(kWarning), std::string::npos);
    // An animation counts every frame: two 25,353-byte frames are one 50,706-byte array.
    const std::string animation = CAnimationFor({full2, full2}, {10, 10}, "a.h", "a.gif");
    EXPECT_NE(animation.find("The array is 50706 bytes"), std::string::npos);
    // The same check as for a still: 42 is the length of the text before the comment end, so the
    // first end found must be the one that closes the sentence.
    EXPECT_EQ(animation.find("*/"), animation.find("milliseconds, as the animation stores it. */") + 42);
}

// The comment records how the data was made: a reviewer must see that words
// made for a faulty panel are not 0x0RGB, in a still and in an animation.
TEST(CHeaderTest, CommentRecordsTheOptionsAndThePanelFaults) {
    // Mode 4, 2 x 1 pixels: the high byte comes first, so the words are 0x0123 and 0x0456.
    const Bytes zlv = {4, 2, 1, 0x01, 0x23, 0x04, 0x56};
    COutputOptions plain;
    plain.type = CElementType::Uint16;
    COutputOptions fixed = plain;
    // The data is the same for the plain and the fixed outputs, so any difference in the comment
    // must come from these option strings and not from the bytes.
    fixed.madeWith = "--two-bytes --panel-fix bytes";
    fixed.panelFaults = "bytes";
    const struct {
        const char* name;
        std::string text;
    } outputs[] = {{"still", CHeaderFor(zlv, "a.h", "a.png", fixed)},
                   {"animation", CAnimationFor({zlv}, {10}, "a.h", "a.gif", fixed)}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        EXPECT_NE(output.text.find("Made with --two-bytes --panel-fix bytes."), std::string::npos);
        EXPECT_NE(output.text.find("made for a panel with the faults bytes (--panel-fix)"), std::string::npos);
        // Both wordings are ruled out, since data made up for a byte fault no longer reads as
        // 0x0RGB.
        EXPECT_EQ(output.text.find("0x0RGB word"), std::string::npos);
        EXPECT_EQ(output.text.find("A word is 0x0RGB"), std::string::npos);
    }
    const std::string unfixed = CHeaderFor(zlv, "a.h", "a.png", plain);
    EXPECT_NE(unfixed.find("A word is 0x0RGB"), std::string::npos);
    EXPECT_EQ(unfixed.find("Made with"), std::string::npos);
}

// A raw panel's data as C: the whole output for a mono-pages panel, then
// rgb565 and rgb444's two-byte pixels as words, and what words cannot hold.
TEST(CHeaderTest, PanelDataWithItsSizeAndFormat) {
    // Eight rows make one page, so 3 columns take 3 bytes. In 0x91 bits 0, 4 and 7 are set, which
    // lights rows 0, 4 and 7 of the first column. The whole text is compared, so this case also
    // fixes the layout and the guard name.
    EXPECT_EQ(CPanelDataFor({0x91, 0x02, 0x84}, "3x8:mono-pages", PanelFormat::MonoPages, 3, 8, false, "out/oled-1.h",
                            "oled.png"),
              "/* Panel data made by zlvconvert from oled.png:\n"
              "   panel 3x8:mono-pages, mono-pages, 3 x 8 pixels, 3 bytes:\n"
              "   pages of 8 rows, a byte a column, the top row in bit 0, 1 light, rows top first. */\n"
              "#ifndef OLED_1_PANEL_H\n#define OLED_1_PANEL_H\n\n"
              "#define OLED_1_WIDTH 3\n#define OLED_1_HEIGHT 8\n#define OLED_1_FORMAT \"mono-pages\"\n"
              "#define OLED_1_FORMAT_MONO_PAGES 1\n\n"
              "static const unsigned char oled_1[3] = {\n    0x91, 0x02, 0x84\n};\n\n#endif\n");
    COutputOptions words;
    words.type = CElementType::Uint16;
    // Each word joins two bytes, the first as the high half: 0x08, 0x21 becomes 0x0821.
    const std::string rgb565 = CPanelDataFor({0xF8, 0x00, 0x08, 0x21}, "st7735", PanelFormat::Rgb565, 2, 1, false,
                                             "tft.h", "tft.png", words);
    EXPECT_NE(rgb565.find("#include <stdint.h>\n"), std::string::npos);
    EXPECT_NE(rgb565.find("static const uint16_t tft[2] = {\n    0xf800, 0x0821\n};"), std::string::npos) << rgb565;
    // The true argument marks two bytes a pixel, which is what lets rgb444 data be written as
    // words.
    const std::string rgb444 = CPanelDataFor({0x0F, 0x00, 0x00, 0xF0}, "2x1:rgb444", PanelFormat::Rgb444, 2, 1, true,
                                             "tft.h", "tft.png", words);
    EXPECT_NE(rgb444.find("uint16_t tft[2] = {\n    0x0f00, 0x00f0\n};"), std::string::npos) << rgb444;
    // An rgb666 pixel takes three bytes, so it does not divide into 16-bit words.
    EXPECT_THROW(CPanelDataFor({0xFC, 0, 0}, "1x1:rgb666", PanelFormat::Rgb666, 1, 1, false, "a.h", "a", words),
                 std::invalid_argument);
    // Packed rgb444 puts two pixels in three bytes, so a word would straddle pixels.
    EXPECT_THROW(CPanelDataFor({0xF0, 0x00, 0xF0}, "2x1:rgb444", PanelFormat::Rgb444, 2, 1, false, "a.h", "a", words),
                 std::invalid_argument);
    // One rgb565 pixel needs two bytes and only one is given. The element type is the default
    // here, so the refusal comes from the length.
    EXPECT_THROW(CPanelDataFor({0xF8}, "st7735", PanelFormat::Rgb565, 1, 1, false, "a.h", "a"), std::invalid_argument);
}

// Frames of a panel's data back to back, with where each starts and how long it shows.
TEST(CHeaderTest, PanelAnimationHoldsItsFramesBackToBack) {
    // Frames of 3 bytes each start at offsets 0 and 3 in the joined array of 6.
    const std::string c = CPanelAnimationFor({{0x91, 0x02, 0x84}, {0x01, 0x00, 0xFF}}, {100, 250}, "3x8:mono-pages",
                                             PanelFormat::MonoPages, 3, 8, false, "blink.h", "blink.gif");
    for (const char* part : {"#define BLINK_FORMAT_MONO_PAGES 1\n#define BLINK_FRAME_COUNT 2\n#define BLINK_FRAME_SIZE 3\n",
                             "static const unsigned char blink[6] = {\n    0x91, 0x02, 0x84, 0x01, 0x00, 0xff\n};",
                             "static const unsigned long blink_offsets[2] = {\n    0, 3\n};",
                             "static const unsigned long blink_delays_ms[2] = {\n    100, 250\n};"})
        EXPECT_NE(c.find(part), std::string::npos) << part << "\n" << c;
    COutputOptions words;
    words.type = CElementType::Uint16;
    const std::string w = CPanelAnimationFor({{0xF8, 0x00}, {0x00, 0x1F}}, {10, 10}, "1x1:rgb565", PanelFormat::Rgb565, 1,
                                             1, false, "w.h", "w.gif", words);
    EXPECT_NE(w.find("static const uint16_t w[2] = {\n    0xf800, 0x001f\n};"), std::string::npos) << w;
    // Offsets count array elements, not bytes: the second frame starts at byte 2, which is word 1.
    EXPECT_NE(w.find("static const uint32_t w_offsets[2] = {\n    0, 1\n};"), std::string::npos) << w;
    // The second frame has 1 byte where a 3 x 8 panel needs 3; accepting it would make the fixed
    // frame size wrong.
    EXPECT_THROW(CPanelAnimationFor({{0x91, 0x02, 0x84}, {0x01}}, {1, 1}, "p", PanelFormat::MonoPages, 3, 8, false, "a.h",
                                    "a"),
                 std::invalid_argument);
    // One frame with an empty delay list: the two lists must be of equal length.
    EXPECT_THROW(CPanelAnimationFor({{0x91, 0x02, 0x84}}, {}, "p", PanelFormat::MonoPages, 3, 8, false, "a.h", "a"),
                 std::invalid_argument);
}

}  // namespace
}  // namespace zelvane
