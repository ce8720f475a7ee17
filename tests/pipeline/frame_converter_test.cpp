/*
 * Checks that FramePath puts a three-digit frame number before the extension.
 */
#include "frame_converter.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(FrameConverterTest, FramePathsNumberTheOutputsName) {
    EXPECT_EQ(FramePath("out/anim.zlv", 7).u8string(), "out/anim-007.zlv");
    EXPECT_EQ(FramePath("anim.png", 999).u8string(), "anim-999.png");
    // The folder's dot starts no extension.
    EXPECT_EQ(FramePath("a.b/noext", 12).u8string(), "a.b/noext-012");
}

}  // namespace
}  // namespace zelvane
