#include "c_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CHeaderTest, IdentifiersAreValidC) {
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
    const std::string text = CHeaderFor(zlv, "dir/logo.h", "evil*/name.png");
    EXPECT_NE(text.find("#define LOGO_WIDTH 2\n"), std::string::npos);
    EXPECT_NE(text.find("#define LOGO_HEIGHT 1\n"), std::string::npos);
    EXPECT_NE(text.find("#define LOGO_MODE 2\n"), std::string::npos);
    EXPECT_NE(text.find("static const unsigned char logo[6] = {\n    0x02, 0x02, 0x01, 0x12, 0x34, 0x56\n};"),
              std::string::npos);
    EXPECT_NE(text.find("evil* /name.png"), std::string::npos);
    EXPECT_EQ(text.find("*/"), text.find(" bytes. */") + 8);  // the only comment end is the comment's own
}

// 8-bit compilers (avr-gcc) take at most 32,767 bytes in one object: the
// comment says when the array is larger, counting the array's own bytes.
TEST(CHeaderTest, CommentWarnsOfArraysPast32767Bytes) {
    auto zlv = [](std::uint8_t mode, int width, int height, std::size_t rowBytes) {
        Bytes bytes = {mode, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height)};
        bytes.resize(3 + rowBytes * static_cast<std::size_t>(height));
        return bytes;
    };
    const Bytes full4 = zlv(4, 130, 130, 260);  // 33,803 bytes
    const Bytes full2 = zlv(2, 130, 130, 195);  // 25,353
    const Bytes edge4 = zlv(4, 126, 130, 252);  // 32,763
    const char kWarning[] = "more than the 32767 one object may";
    EXPECT_NE(CHeaderFor(full4, "a.h", "a.png").find("The array is 33803 bytes: more than the 32767"),
              std::string::npos);
    EXPECT_EQ(CHeaderFor(full2, "a.h", "a.png").find(kWarning), std::string::npos);
    EXPECT_EQ(CHeaderFor(edge4, "a.h", "a.png").find(kWarning), std::string::npos);
    COutputOptions words;
    words.type = CElementType::Uint16;
    EXPECT_EQ(CArrayBytes(full4, CElementType::Uint16), 33800u);
    EXPECT_NE(CHeaderFor(full4, "a.h", "a.png", words).find(kWarning), std::string::npos);
    // An animation counts every frame: two 25,353-byte frames are one 50,706-byte array.
    const std::string animation = CAnimationFor({full2, full2}, {10, 10}, "a.h", "a.gif");
    EXPECT_NE(animation.find("The array is 50706 bytes"), std::string::npos);
    EXPECT_EQ(animation.find("*/"), animation.find("milliseconds, as the animation stores it. */") + 42);
}

// The comment records how the data was made: a reviewer must see that words
// made for a faulty panel are not 0x0RGB, in a still and in an animation.
TEST(CHeaderTest, CommentRecordsTheOptionsAndThePanelFaults) {
    const Bytes zlv = {4, 2, 1, 0x01, 0x23, 0x04, 0x56};
    COutputOptions plain;
    plain.type = CElementType::Uint16;
    COutputOptions fixed = plain;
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
        EXPECT_EQ(output.text.find("0x0RGB word"), std::string::npos);
        EXPECT_EQ(output.text.find("A word is 0x0RGB"), std::string::npos);
    }
    const std::string unfixed = CHeaderFor(zlv, "a.h", "a.png", plain);
    EXPECT_NE(unfixed.find("A word is 0x0RGB"), std::string::npos);
    EXPECT_EQ(unfixed.find("Made with"), std::string::npos);
}

}  // namespace
}  // namespace zelvane
