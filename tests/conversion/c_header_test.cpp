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

}  // namespace
}  // namespace zelvane
