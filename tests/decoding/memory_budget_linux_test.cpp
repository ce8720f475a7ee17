#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory_budget.h"
#include "picture_decoder.h"
#include "pixbuf_picture_decoder.h"

namespace zelvane {
namespace {

// A PPM, which GdkPixbuf's decoder reads when asked directly (the
// programs read PNM with their own reader).
std::vector<std::uint8_t> Ppm(int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (int i = 0; i < width * height * 3; ++i)
        file.push_back(static_cast<std::uint8_t>(i * 7));
    return file;
}

// GdkPixbuf holds the whole picture, up to four bytes a pixel.
TEST(PixbufBudgetTest, TheWholePictureIsTakenFromTheBudgetWhileTheReaderLives) {
    auto decoder = std::make_unique<PixbufPictureDecoder>();
    const std::vector<std::uint8_t> file = Ppm(100, 80);
    MemoryBudget budget(100000);
    {
        auto reader = decoder->OpenMemory(file.data(), file.size(), DecodeLimits{kDefaultMaxPixels, &budget});
        EXPECT_EQ(budget.InUse(), 100u * 80 * 4);
    }
    EXPECT_EQ(budget.InUse(), 0u);

    MemoryBudget small(30000);
    try {
        decoder->OpenMemory(file.data(), file.size(), DecodeLimits{kDefaultMaxPixels, &small});
        ADD_FAILURE() << "opened past the budget";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "picture too large (a 100x80 picture needs 32000 bytes to decode, more than the "
                               "memory budget of 30000 bytes)");
    }
    EXPECT_EQ(small.InUse(), 0u);
}

}  // namespace
}  // namespace zelvane
