/*
 * Checks that paths are split and joined as text, keeping the user's own separators and touching
 * no file.
 */
#include "file_system.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(PathNames, SplitAndJoinAsAUserWrote) {
    EXPECT_EQ(FileNameOf("a/b/photo.jpg"), "photo.jpg");
    EXPECT_EQ(FolderOf("a/b/photo.jpg"), "a/b");
    EXPECT_EQ(FolderOf("photo.jpg"), "");
    EXPECT_EQ(StemOf("a/b/photo.jpg"), "photo");
    // A leading dot starts a name, not an extension.
    EXPECT_EQ(StemOf(".hidden"), ".hidden");

    const struct {
        const char* folder;
        const char* joined;
    } joins[] = {
        {"", "x.zlv"},
        {"out", "out/x.zlv"},
        {"out/", "out/x.zlv"},
        {"a/b", "a/b/x.zlv"},
#ifdef _WIN32
        {"C:\\out", "C:\\out\\x.zlv"},  // no mixed separators on Windows
        {"C:\\out\\", "C:\\out\\x.zlv"},
        {"C:/out", "C:/out/x.zlv"},
#endif
    };
    // A folder that already ends in a separator gets no second one, and an empty folder gets none
    // at all.
    for (const auto& j : joins) {
        SCOPED_TRACE(j.folder);
        EXPECT_EQ(JoinPath(j.folder, "x.zlv"), j.joined);
    }
}

}  // namespace
}  // namespace zelvane
