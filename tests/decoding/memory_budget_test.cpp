/*
 * Checks the accounting of MemoryBudget first by itself, then through the JPEG, TGA and PNM
 * readers that draw on it. A reader reaches the budget through the pointer in its DecodeLimits,
 * takes bytes as a grant and gives them back by releasing or destroying it, so InUse() shows when
 * memory is held. Refusals arrive as ConversionError and are compared word for word, so a change
 * to a message has to be made here too. The budgets are declared before the readers and grants
 * that use them, and so outlive them.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fitted_picture.h"
#include "hostile_files.h"
#include "jpeg_files.h"
#include "picture_decoder.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

// Gives the refusal's words, or "granted". The grant is a temporary that ends with its statement,
// so a successful call leaves nothing in use.
std::string RefusalOf(MemoryBudget& budget, std::uint64_t bytes, const std::string& what = std::string()) {
    try {
        budget.Take(bytes, what);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "granted";
}

TEST(MemoryBudgetTest, AGrantHoldsItsBytesUntilGivenBackOnce) {
    MemoryBudget budget(1000);
    {
        MemoryBudget::Grant first = budget.Take(600);
        MemoryBudget::Grant moved = std::move(first);
        // A move must empty its source, or both grants would give back the same 600 bytes.
        EXPECT_EQ(first.Bytes(), 0u);
        EXPECT_EQ(moved.Bytes(), 600u);
        EXPECT_EQ(budget.InUse(), 600u);
        moved.Release();
        moved.Release();
        EXPECT_EQ(budget.InUse(), 0u);
        MemoryBudget::Grant whole = budget.Take(1000);
        EXPECT_EQ(budget.InUse(), 1000u);
        // The right side runs first, while `whole` still holds all 1000 bytes, so a request for
        // zero must pass on a full budget. The assignment then has to give the old 1000 back, or
        // the check after the block would find them.
        whole = budget.Take(0);  // nothing is free, and nothing is needed
    }
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(MemoryBudgetTest, MoreThanTheWholeBudgetIsRefusedNamingNeedAndBudget) {
    MemoryBudget budget(64 * kMegabyte);
    // Five bytes short of 100 MB still reads as 100 MB: the figure is not cut down to 99.
    EXPECT_EQ(RefusalOf(budget, 100 * kMegabyte - 5, "a progressive 9000x6000 JPEG"),
              "picture too large (a progressive 9000x6000 JPEG needs 100 MB to decode, more than the memory budget "
              "of 64 MB)");
    MemoryBudget tiny(30000);
    EXPECT_EQ(RefusalOf(tiny, 40000), "picture too large (needs 40000 bytes to decode, more than the memory budget "
                                      "of 30000 bytes)");
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(MemoryBudgetTest, ATakerWaitsUntilAnotherThreadGivesItsShareBack) {
    MemoryBudget budget(1000);
    MemoryBudget::Grant held = budget.Take(700);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        MemoryBudget::Grant grant = budget.Take(500);
        taken = true;
    });
    // A slow start of the thread cannot fail the check below, since `taken` is set only after the
    // grant.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    // Must come before join(): with 300 bytes free the other thread's 500 cannot be granted, and
    // join() would never return.
    held.Release();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(budget.InUse(), 0u);
}

// The thread that would give the bytes back may be waiting itself; a
// program without threads would wait forever.
TEST(MemoryBudgetTest, AThreadHoldingAGrantIsRefusedInsteadOfWaiting) {
    MemoryBudget budget(1000);
    MemoryBudget::Grant held = budget.Take(700);
    // 500 would fit the whole budget but not the 300 bytes left, hence "not enough memory" rather
    // than "picture too large".
    EXPECT_EQ(RefusalOf(budget, 500), "not enough memory (needs 500 bytes to decode while 700 bytes of the 1000 "
                                      "bytes memory budget are in use)");
    // Holding a grant does not bar a thread from a second one that fits: 700 + 300 fills the
    // budget exactly.
    MemoryBudget::Grant rest = budget.Take(300);
    EXPECT_EQ(budget.InUse(), 1000u);
}

class JpegBudgetTest : public ::testing::Test {
protected:
    std::unique_ptr<PictureDecoder> decoder = CreatePlatformPictureDecoder();
    MemoryBudget budget{2 * kMegabyte};
    DecodeLimits limits{kDefaultMaxPixels, &budget};
};

// 640 x 480 in 4:2:0: 80 x 60 luma blocks and twice 40 x 30 chroma blocks,
// 128 bytes each.
TEST_F(JpegBudgetTest, AProgressiveJpegHoldsItsCoefficientsFromDecodeToItsLastRow) {
    const test_support::Bytes jpeg = test_support::EncodeJpeg(test_support::MakeQuadrants(640, 480), 90, false, true);
    auto reader = decoder->OpenMemory(jpeg.data(), jpeg.size(), limits);
    EXPECT_EQ(budget.InUse(), 0u);
    RowSource& rows = reader->Decode(130, 97);
    // 7200 blocks of 128 bytes are 921600, which fits the fixture's 2 MB. Opening took nothing;
    // Decode takes it all.
    EXPECT_EQ(budget.InUse(), (80u * 60 + 2 * 40 * 30) * 128);
    std::vector<Rgb> row(static_cast<std::size_t>(rows.Width()));
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, row.data());
    // The reader is still alive here, so it was reading the last row that gave the bytes back.
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST_F(JpegBudgetTest, AProgressiveJpegLargerThanTheBudgetIsRefusedAndABaselineOneTakesNothing) {
    const Picture picture = test_support::MakeQuadrants(1600, 1200);
    const test_support::Bytes progressive = test_support::EncodeJpeg(picture, 90, true, true);
    // Opening succeeds even though the decode cannot fit. With full chroma the need is 3 x 200 x
    // 150 blocks of 128 bytes, 11520000 in all, reported as 11 MB.
    auto reader = decoder->OpenMemory(progressive.data(), progressive.size(), limits);
    try {
        DecodeFittedPicture(*reader, FitPicture(*reader, 0, 0));
        ADD_FAILURE() << "decoded past the budget";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "picture too large (a progressive 1600x1200 JPEG needs 11 MB to decode, more than "
                               "the memory budget of 2 MB)");
    }

    // With a budget of zero a request for even one byte would be refused, so a finished decode
    // shows that none was made.
    MemoryBudget none(0);
    const DecodeLimits nothingFree{kDefaultMaxPixels, &none};
    const test_support::Bytes baseline = test_support::EncodeJpeg(picture, 90, true, false);
    auto streamed = decoder->OpenMemory(baseline.data(), baseline.size(), nothingFree);
    EXPECT_EQ(DecodeFittedPicture(*streamed, FitPicture(*streamed, 0, 0)).Width(), 130);
}

// Our PNM and TGA readers hold a row while they stream into the resized
// copy, and the whole picture only when a bottom-up file's rows are asked
// for top-down.
TEST(MemoryBudgetTest, PnmAndTgaReadersTakeTheirRowsOrTheWholePicture) {
    const Picture picture = test_support::MakeQuadrants(100, 80);
    const std::vector<std::uint8_t> tga = hostile::TgaOf(picture, {});  // bottom-up, 24 bits
    StandardPictureDecoder decoder;
    MemoryBudget small(10000);
    const DecodeLimits smallLimits{kDefaultMaxPixels, &small};
    EXPECT_EQ(decoder.OpenMemory(tga.data(), tga.size(), smallLimits)->DecodeResized(50, 40).Width(), 50);
    EXPECT_EQ(small.InUse(), 0u);
    try {
        // 100 x 80 x 3 is 24000 bytes for the picture, and two rows of 300 make 24600.
        decoder.OpenMemory(tga.data(), tga.size(), smallLimits)->Decode(100, 80);
        ADD_FAILURE() << "a bottom-up TGA's rows were read past the budget";
    } catch (const ConversionError& e) {
        // The picture, its row as stored and a row of pixels.
        EXPECT_STREQ(e.what(), "picture too large (a 100x80 TGA needs 24600 bytes to decode, more than the memory "
                               "budget of 10000 bytes)");
    }
    MemoryBudget enough(100000);
    auto reader = decoder.OpenMemory(tga.data(), tga.size(), DecodeLimits{kDefaultMaxPixels, &enough});
    reader->Decode(100, 80);
    // No row has been read yet: Decode itself takes the bytes, and they stay taken until the
    // reader goes.
    EXPECT_EQ(enough.InUse(), 24600u);
    reader.reset();
    EXPECT_EQ(enough.InUse(), 0u);
    // A top-down PNM streams its rows either way.
    const std::vector<std::uint8_t> ppm = hostile::PnmOf(picture, '6', 255);
    // Passes by not throwing: the 10000 bytes could not hold the picture's 24000.
    decoder.OpenMemory(ppm.data(), ppm.size(), smallLimits)->Decode(100, 80);
}

}  // namespace
}  // namespace zelvane
