#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_writers.h"
#include "memory_budget.h"
#include "windows/gdiplus_picture_decoder.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// A 16 x 16 icon of 32-bit pixels, given to GDI+ itself (the programs read
// icons with their own readers).
std::vector<std::uint8_t> Icon() {
    std::vector<std::uint8_t> file;
    test_support::PutLe16(file, 0);
    test_support::PutLe16(file, 1);  // an icon
    test_support::PutLe16(file, 1);  // one image
    // Mask rows hold one bit a pixel padded to 4 bytes, so 16 rows take 64. With 1024 bytes of
    // pixels and the 40-byte header the image comes to 1128.
    const std::uint32_t pixels = 16 * 16 * 4, mask = 16 * 4, image = 40 + pixels + mask;
    file.insert(file.end(), {16, 16, 0, 0});
    test_support::PutLe16(file, 1);
    test_support::PutLe16(file, 32);
    test_support::PutLe32(file, image);
    // The image starts right after the 6-byte file header and the single 16-byte directory entry.
    test_support::PutLe32(file, 22);
    test_support::PutLe32(file, 40);
    test_support::PutLe32(file, 16);
    test_support::PutLe32(file, 32);  // the picture and its mask
    test_support::PutLe16(file, 1);
    test_support::PutLe16(file, 32);
    for (int i = 0; i < 6; ++i)
        test_support::PutLe32(file, i == 1 ? pixels + mask : 0);
    // Every fourth byte is alpha, set to opaque.
    for (std::uint32_t i = 0; i < pixels; ++i)
        file.push_back(i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 5));
    file.insert(file.end(), mask, 0);
    return file;
}

// GDI+ decodes the whole picture and CImage copies it: eight bytes a pixel,
// held while the reader lives.
TEST(GdiplusBudgetTest, TheWholePictureIsTakenFromTheBudgetWhileTheReaderLives) {
    const fs::path path = fs::temp_directory_path() / "zelvane-gdiplus-budget.ico";
    const std::vector<std::uint8_t> icon = Icon();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(icon.data()),
                                                static_cast<std::streamsize>(icon.size()));
    auto decoder = std::make_unique<GdiplusPictureDecoder>();
    MemoryBudget budget(4096);
    {
        auto reader = decoder->Open(path, DecodeLimits{kDefaultMaxPixels, &budget});
        EXPECT_EQ(reader->SourceWidth(), 16);
        EXPECT_EQ(budget.InUse(), 16u * 16 * 8);
    }
    EXPECT_EQ(budget.InUse(), 0u);

    MemoryBudget small(1000);
    try {
        decoder->Open(path, DecodeLimits{kDefaultMaxPixels, &small});
        ADD_FAILURE() << "opened past the budget";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "picture too large (a 16x16 picture needs 2048 bytes to decode, more than the memory "
                               "budget of 1000 bytes)");
    }
    fs::remove(path);
}

}  // namespace
}  // namespace zelvane
