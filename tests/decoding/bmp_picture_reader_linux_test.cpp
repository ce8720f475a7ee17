// Our BMP reader against GdkPixbuf's: the variants it reads and the BMP
// files that ship in the libraries' source packages must give the same
// rows (GdkPixbuf's alpha dropped, its colour kept). Variants GdkPixbuf
// cannot read say why in the table; bmp_picture_reader_test.cpp checks
// them, and all the others, against their known pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "bmp_variants.h"
#include "input_stream.h"
#include "format_readers.h"
#include "pixbuf_reference.h"

namespace {

using test_support::Bytes;
using zelvane::Picture;
using zelvane::Rgb;

// GdkPixbuf's BMP loader on `file`, or nothing when it refuses it.
std::optional<Picture> DecodeWithPixbuf(const Bytes& file) {
    const std::optional<test_support::PixbufPicture> decoded = test_support::DecodeWithPixbuf(file, "bmp");
    if (!decoded)
        return std::nullopt;
    return decoded->colour;
}

Picture DecodeWithOurs(std::unique_ptr<zelvane::InputStream> input) {
    auto reader = zelvane::OpenBmpPicture(std::move(input), {});
    zelvane::RowSource& rows = reader->Decode(reader->SourceWidth(), reader->SourceHeight());
    Picture picture(rows.Width(), rows.Height());
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, picture.Row(y));
    return picture;
}

void ExpectSamePicture(const Picture& ours, const Picture& theirs) {
    ASSERT_EQ(ours.Width(), theirs.Width());
    ASSERT_EQ(ours.Height(), theirs.Height());
    for (std::int32_t y = 0; y < ours.Height(); ++y)
        for (std::int32_t x = 0; x < ours.Width(); ++x) {
            const Rgb a = ours.PixelAt(x, y);
            const Rgb b = theirs.PixelAt(x, y);
            if (a != b) {
                ADD_FAILURE() << "first difference at (" << x << "," << y << "): ours (" << int(a.red) << ","
                              << int(a.green) << "," << int(a.blue) << "), GdkPixbuf's (" << int(b.red) << ","
                              << int(b.green) << "," << int(b.blue) << ")";
                return;
            }
        }
}

TEST(BmpPictureReaderVersusPixbuf, EveryVariantGdkPixbufReadsGivesItsRows) {
    for (const test_support::BmpVariant& variant : test_support::BmpVariants()) {
        SCOPED_TRACE(variant.name);
        if (!variant.pixbufCannot.empty())
            continue;  // checked against its known pixels only
        const std::optional<Picture> theirs = DecodeWithPixbuf(variant.file);
        ASSERT_TRUE(theirs) << "GdkPixbuf refused it";
        ExpectSamePicture(
            DecodeWithOurs(std::make_unique<zelvane::MemoryInputStream>(variant.file.data(), variant.file.size())),
            *theirs);
    }
}

// Read from the file itself, so the bottom-up rows come by seeking a real file.
TEST(BmpPictureReaderVersusPixbuf, SourcePackageBmpsGiveGdkPixbufsRows) {
    const std::filesystem::path root = ZELVANE_SOURCE_PICTURES;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        GTEST_SKIP() << root << " not unpacked";
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!entry.is_regular_file() || extension != ".bmp")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::optional<Picture> theirs = DecodeWithPixbuf(file);
        if (!theirs) {
            EXPECT_THROW(DecodeWithOurs(std::make_unique<zelvane::FileInputStream>(entry.path())),
                         zelvane::ConversionError);
            continue;
        }
        ExpectSamePicture(DecodeWithOurs(std::make_unique<zelvane::FileInputStream>(entry.path())), *theirs);
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no BMP files under " << root;
}

}  // namespace
