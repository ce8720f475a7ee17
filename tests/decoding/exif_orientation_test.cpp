// The Exif orientation parser against blocks built field by field: both byte
// orders, every value, and every way a stranger's block can be wrong, none
// of which may give anything but Normal or read outside the block.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exif_orientation.h"
#include "exif_pictures.h"

namespace {

using test_support::ByteOrder;
using test_support::Bytes;
using test_support::ExifBlock;
using test_support::ExifEntry;
using test_support::TiffBlock;
using zelvane::ExifOrientation;
using zelvane::Orientation;

// Little is marked II and Big is marked MM in the block's first two bytes.
constexpr ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

std::string NameOf(ByteOrder order) { return order == ByteOrder::Big ? "MM" : "II"; }

// A copy on the heap of exactly `size` bytes, so a read past the end is one
// AddressSanitizer or valgrind reports.
Orientation ParseExactly(const Bytes& block, std::size_t size) {
    // A size of 0 still allocates one byte, while the parser is told that there are none. The size
    // must not exceed the block, since the copy takes that many bytes from it.
    auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
    return ExifOrientation(copy.get(), size);
}

Orientation Parse(const Bytes& block) { return ParseExactly(block, block.size()); }

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (ByteOrder order : kOrders)
        for (std::uint16_t value = 1; value <= 8; ++value) {
            SCOPED_TRACE(NameOf(order) + " value " + std::to_string(value));
            // Works because the enum's numbers are the Exif values 1 to 8 themselves.
            EXPECT_EQ(Parse(ExifBlock(value, order)), static_cast<Orientation>(value));
        }
}

TEST(ExifOrientation, FindsTheTagAfterPaddingAndAmongOthers) {
    for (ByteOrder order : kOrders) {
        SCOPED_TRACE(NameOf(order));
        // Two LONG entries with lower tags come first, so the parser has to step over them in
        // 12-byte strides to reach the orientation.
        const Bytes block = TiffBlock(order,
                                      {{0x0100, test_support::kLong, 1, 4000},
                                       {0x0101, test_support::kLong, 1, 3000},
                                       {test_support::kOrientationTag, test_support::kShort, 1, 6}},
                                      20);
        EXPECT_EQ(Parse(block), Orientation::Rotate90);
    }
}

TEST(ExifOrientation, ValuesOutsideOneToEightAreNormal) {
    for (ByteOrder order : kOrders)
        for (std::uint16_t value : {0, 9, 255, 256, 0x0600, 65535}) {
            SCOPED_TRACE(NameOf(order) + " value " + std::to_string(value));
            EXPECT_EQ(Parse(ExifBlock(value, order)), Orientation::Normal);
        }
}

TEST(ExifOrientation, AWrongTypeOrCountIsNormal) {
    // The value stays 6 in each entry, so a parser that ignored the type or the count would answer
    // Rotate90 instead of Normal.
    const ExifEntry wrong[] = {
        {test_support::kOrientationTag, test_support::kLong, 1, 6},  // LONG, not SHORT
        {test_support::kOrientationTag, 1, 1, 6},                    // BYTE
        {test_support::kOrientationTag, test_support::kShort, 2, 6},  // two values
        {test_support::kOrientationTag, test_support::kShort, 0, 6},  // none
    };
    for (ByteOrder order : kOrders)
        for (const ExifEntry& entry : wrong) {
            SCOPED_TRACE(NameOf(order) + " type " + std::to_string(entry.type) + " count " + std::to_string(entry.count));
            EXPECT_EQ(Parse(TiffBlock(order, {entry})), Orientation::Normal);
        }
}

TEST(ExifOrientation, ADamagedHeaderIsNormal) {
    const Bytes good = ExifBlock(6, ByteOrder::Big);
    // Makes sure the undamaged block is read as Rotate90; otherwise a Normal below would prove
    // nothing about the damage.
    ASSERT_EQ(Parse(good), Orientation::Rotate90);
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t byte;
    };
    // The block is big-endian and 50 bytes long: byte 7 is the low byte of the IFD0 offset and
    // bytes 8 and 9 are the entry count, 3. A count of 4 would need 8 + 2 + 4 * 12 = 58 bytes. An
    // offset of 49 leaves one byte for a two-byte count.
    const Damage damages[] = {
        {"byte order IM", 1, 'I'},
        {"byte order xx", 0, 'x'},
        {"magic 43", 3, 43},
        {"magic in the wrong byte", 2, 42},
        {"IFD0 past the end", 4, 0x7F},
        {"IFD0 at the block's end", 7, static_cast<std::uint8_t>(good.size())},
        {"IFD0 one byte short of its count", 7, static_cast<std::uint8_t>(good.size() - 1)},
        {"IFD0 at the header itself", 7, 0},
        {"IFD0 inside the header", 7, 4},
        {"entry count past the end", 9, 4},
        {"entry count 0xFF03", 8, 0xFF},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes block = good;
        block[d.at] = d.byte;
        EXPECT_EQ(Parse(block), Orientation::Normal);
    }
}

TEST(ExifOrientation, AnOffsetNearFourGigabytesDoesNotWrap) {
    // In 32-bit sums, adding the two count bytes to the first two offsets wraps to 1 and 0. The
    // third survives that step, but with a 12-byte entry added it wraps to 3. A bounds check on
    // such a sum would pass.
    for (std::uint32_t ifd : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF5u}) {
        SCOPED_TRACE(ifd);
        Bytes block = ExifBlock(6, ByteOrder::Little);
        // Replaces the IFD0 offset in bytes 4 to 7, low byte first to match the block's byte
        // order.
        for (int i = 0; i < 4; ++i)
            block[4 + i] = static_cast<std::uint8_t>(ifd >> (8 * i));
        EXPECT_EQ(Parse(block), Orientation::Normal);
    }
}

TEST(ExifOrientation, EveryCutOfABlockIsNormalAndStaysInside) {
    for (ByteOrder order : kOrders) {
        const Bytes block = ExifBlock(8, order);
        // Only an IFD whose every entry is inside is trusted; the next-IFD
        // offset after them is never read.
        const std::size_t entriesEnd = 8 + 2 + 3 * 12;
        // The entries end at byte 46 and the block at 50. This pins the layout that the expected
        // values below are worked out from.
        ASSERT_EQ(block.size(), entriesEnd + 4);
        for (std::size_t size = 0; size <= block.size(); ++size) {
            SCOPED_TRACE(NameOf(order) + " cut to " + std::to_string(size));
            // Cuts of 46 to 50 bytes keep the whole directory and give Rotate270; 45 and fewer
            // give Normal.
            EXPECT_EQ(ParseExactly(block, size), size >= entriesEnd ? Orientation::Rotate270 : Orientation::Normal);
        }
    }
    // A null pointer gives Normal even when the size claims 100 bytes.
    EXPECT_EQ(ExifOrientation(nullptr, 100), Orientation::Normal);
}

TEST(ExifOrientation, JpegApp1NeedsTheExifPrefix) {
    const Bytes block = ExifBlock(3, ByteOrder::Little);
    // The prefix is the four letters and two zero bytes. Offsets inside the block count from after
    // it, so it is put in front without changing them.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), block.begin(), block.end());
    EXPECT_TRUE(zelvane::IsExifApp1(app1.data(), app1.size()));
    EXPECT_EQ(zelvane::ExifApp1Orientation(app1.data(), app1.size()), Orientation::Rotate180);

    Bytes xmp = app1;
    // XMP data also travels in APP1 and starts with another letter. The block behind the prefix is
    // still good, so only the prefix check can turn this away.
    xmp[0] = 'h';
    EXPECT_FALSE(zelvane::IsExifApp1(xmp.data(), xmp.size()));
    EXPECT_EQ(zelvane::ExifApp1Orientation(xmp.data(), xmp.size()), Orientation::Normal);
    Bytes oneNul(app1.begin(), app1.begin() + 5);  // "Exif\0" and nothing more
    EXPECT_FALSE(zelvane::IsExifApp1(oneNul.data(), oneNul.size()));
    for (std::size_t size = 0; size < app1.size(); ++size) {
        SCOPED_TRACE("APP1 cut to " + std::to_string(size));
        // Copied to its exact size for the same reason as in ParseExactly.
        auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
        std::copy(app1.begin(), app1.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
        // Six bytes of prefix and 46 up to the end of the entries make 52, so the cuts to 52
        // through 55 bytes still give Rotate180.
        const bool wholeIfd = size >= 6 + 8 + 2 + 3 * 12;
        EXPECT_EQ(zelvane::ExifApp1Orientation(copy.get(), size), wholeIfd ? Orientation::Rotate180 : Orientation::Normal);
    }
}

}  // namespace
