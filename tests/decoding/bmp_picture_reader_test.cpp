// Our BMP reader against pictures whose pixels are known: every layout of
// the variant table, every cut copy of a few files, malformed headers and
// sizes that must be refused before any pixel memory is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "bmp_variants.h"
#include "input_stream.h"
#include "format_readers.h"
#include "resample.h"

namespace {

using test_support::BmpVariant;
using test_support::Bytes;
using zelvane::ConversionError;
using zelvane::DecodeLimits;
using zelvane::Picture;
using zelvane::Rgb;

// An input whose length is not known up front, as from a pipe: the reader
// can only find a cut file by reading.
class UnsizedStream final : public zelvane::InputStream {
public:
    // Passes on the vector's pointer and length. The tests keep their Bytes alive until the reader
    // built on the stream is done, and new callers should do the same.
    explicit UnsizedStream(const Bytes& bytes) : m_memory(bytes.data(), bytes.size()) {}
    std::size_t Read(void* buffer, std::size_t bytes) override { return m_memory.Read(buffer, bytes); }
    void Rewind() override { m_memory.Rewind(); }
    bool Seek(std::uint64_t offset) override { return m_memory.Seek(offset); }
    // Zero stands for an unknown length. Reads, rewinds and seeks go straight to the memory
    // stream, so the reader meets the same bytes as with Sizing::Known and lacks just the figure
    // to check the header against.
    std::uint64_t Size() const override { return 0; }

private:
    zelvane::MemoryInputStream m_memory;
};

enum class Sizing { Known, Unknown };

std::unique_ptr<zelvane::InputStream> StreamOf(const Bytes& file, Sizing sizing) {
    if (sizing == Sizing::Unknown)
        return std::make_unique<UnsizedStream>(file);
    return std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size());
}

// Decodes at the source size, so nothing is scaled, and copies the rows out from top to bottom. A
// ConversionError from opening, decoding or reading a row passes through to the caller, which
// ExpectRefused relies on.
Picture DecodeBmp(const Bytes& file, Sizing sizing = Sizing::Known, DecodeLimits limits = {}) {
    auto reader = zelvane::OpenBmpPicture(StreamOf(file, sizing), limits);
    // The row source is a reference obtained from the reader, so the reader has to stay in scope
    // until the last row is copied.
    zelvane::RowSource& rows = reader->Decode(reader->SourceWidth(), reader->SourceHeight());
    Picture picture(rows.Width(), rows.Height());
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, picture.Row(y));
    return picture;
}

// std::to_string takes the channels as integers; streaming the bytes directly would print them as
// characters.
std::string Describe(Rgb c) {
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

// The sizes are compared first because the loops index both pictures by the expected one's
// dimensions. A failed ASSERT leaves this helper alone, and the calling test carries on.
void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x)
            if (actual.PixelAt(x, y) != expected.PixelAt(x, y)) {
                ADD_FAILURE() << "first difference at (" << x << "," << y << "): " << Describe(actual.PixelAt(x, y))
                              << " instead of " << Describe(expected.PixelAt(x, y));
                // Stops at the first difference, so a wholly wrong picture gives one message
                // instead of one per pixel.
                return;
            }
}

// Runs the whole decode, so a refusal may come at opening or at a late row. Just ConversionError
// counts: another exception type leaves the helper and fails the test. A text given in because
// must occur somewhere in the message.
void ExpectRefused(const Bytes& file, Sizing sizing, const std::string& because = "") {
    try {
        DecodeBmp(file, sizing);
        ADD_FAILURE() << "decoded";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find(because), std::string::npos) << e.what();
    }
}

// Returns a reference into the caller's vector, so that vector must be a named object that
// outlives its use, not a temporary. An unknown name throws, so a renamed variant fails the test
// rather than dropping out of it.
const BmpVariant& Named(const std::vector<BmpVariant>& variants, const std::string& name) {
    for (const BmpVariant& variant : variants)
        if (variant.name == name)
            return variant;
    throw std::invalid_argument("no variant " + name);
}

// Little-endian, as BMP stores its numbers: 30000 (0x7530) becomes the bytes 30 75 00 00. The four
// bytes must already exist, since the file is not grown.
void Put32(Bytes& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(Bytes& file, std::size_t at, std::uint32_t v) {
    file[at] = static_cast<std::uint8_t>(v);
    file[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offsets into a file with a 40-byte or larger info header.
constexpr std::size_t kWidthAt = 18;
// A signed field: a negative height marks rows stored top-down, which the malformed-header cases
// use by writing -5 cast to unsigned.
constexpr std::size_t kHeightAt = 22;
constexpr std::size_t kBitsAt = 28;
constexpr std::size_t kCompressionAt = 30;

TEST(BmpPictureReader, EveryVariantDecodesToItsPixels) {
    for (const BmpVariant& variant : test_support::BmpVariants()) {
        SCOPED_TRACE(variant.name);
        ExpectSamePicture(DecodeBmp(variant.file), variant.expected);
        // The same bytes without a known length must give the same picture, so the length may
        // serve as an early check but not as something decoding needs.
        ExpectSamePicture(DecodeBmp(variant.file, Sizing::Unknown), variant.expected);
    }
}

// The resized decode takes its own way for some layouts (rows as stored,
// in file order): it must give the bytes of the full decode resized.
TEST(BmpPictureReader, EveryVariantDecodesResizedAsItsPixelsResized) {
    for (const BmpVariant& variant : test_support::BmpVariants()) {
        const std::int32_t width = variant.expected.Width(), height = variant.expected.Height();
        // One smaller, one larger and one equal size. A 7 by 5 picture goes to 3 by 1, 15 by 8 and
        // 7 by 5; std::max keeps a side from reaching 0 when the picture is very small.
        for (const auto& [w, h] : {std::pair{std::max(1, width / 2), std::max(1, height / 3)},
                                   std::pair{width * 2 + 1, height + 3}, std::pair{width, height}}) {
            SCOPED_TRACE(variant.name + " to " + std::to_string(w) + " x " + std::to_string(h));
            auto reader = zelvane::OpenBmpPicture(StreamOf(variant.file, Sizing::Known), {});
            ExpectSamePicture(reader->DecodeResized(w, h), zelvane::ResizePicture(variant.expected, w, h));
        }
        // Opening stands outside EXPECT_THROW, so with the length unknown it has to succeed on the
        // cut file, and the missing last byte must be noticed by DecodeResized itself.
        const Bytes cut(variant.file.begin(), variant.file.end() - 1);
        auto reader = zelvane::OpenBmpPicture(StreamOf(cut, Sizing::Unknown), {});
        EXPECT_THROW(reader->DecodeResized(3, 3), ConversionError) << variant.name << " cut by a byte";
    }
}

TEST(BmpPictureReader, RefusesEveryCutCopy) {
    const auto variants = test_support::BmpVariants();
    for (const char* name : {"24-bit bottom-up", "24-bit top-down", "16-bit V2 header, 565 masks inside",
                             "32-bit V5 header, 6-9-5 masks and alpha", "8-bit, 3-byte gap: pixels not 4-byte aligned",
                             "2-bit", "OS/2 1.x 8-bit, 3-byte palette", "RLE8",
                             "RLE4 by hand: odd and even literals, clipped run, delta, early EOB"}) {
        const Bytes& whole = Named(variants, name).file;
        // Runs from the empty file to one byte short of the whole. The full length is left out
        // because that file is valid and would decode.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            ExpectRefused(cut, Sizing::Known);
            ExpectRefused(cut, Sizing::Unknown);
        }
    }
}

TEST(BmpPictureReader, RefusesPixelDataClaimedBeyondTheFileBeforeDecoding) {
    const auto variants = test_support::BmpVariants();
    Bytes file = Named(variants, "24-bit bottom-up").file;
    // Leaves 60 bytes in all, while 30000 by 30000 pixels at 3 bytes each claim 90,000 bytes a row
    // and 2,700,000,000 in total, which is also more than a signed 32-bit number holds.
    file.resize(60);
    Put32(file, kWidthAt, 30000);
    Put32(file, kHeightAt, 30000);
    DecodeLimits roomy;
    // The picture has 900,000,000 pixels, just under this limit, so the pixel limit lets it pass
    // and the refusal has to come from the length check.
    roomy.maxPixels = 1'000'000'000;
    auto open = [&](const DecodeLimits& limits) {
        return zelvane::OpenBmpPicture(std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size()), limits);
    };
    // EXPECT_THROW checks the type alone, so the inner catch compares the message and rethrows.
    // Nothing calls Decode here: the refusal must come from opening.
    EXPECT_THROW(
        {
            try {
                open(roomy);
            } catch (const ConversionError& e) {
                EXPECT_STREQ(e.what(), "cannot decode (BMP pixel data is cut short)");
                throw;
            }
        },
        ConversionError);
    EXPECT_THROW(
        {
            try {
                open(DecodeLimits{});
            } catch (const ConversionError& e) {
                // The file breaks both rules, so this message shows that the pixel limit is tested
                // before the file's length. Searching backwards from position 0 matches at the
                // start of the text and nowhere else.
                EXPECT_EQ(std::string(e.what()).rfind("picture too large", 0), 0u) << e.what();
                throw;
            }
        },
        ConversionError);

    // The length of RLE data does not follow from width and height, so a short file proves nothing
    // here and the pixel limit has to refuse the picture.
    Bytes rle = Named(variants, "RLE8").file;
    Put32(rle, kWidthAt, 30000);
    Put32(rle, kHeightAt, 30000);
    ExpectRefused(rle, Sizing::Known, "picture too large");
}

TEST(BmpPictureReader, RefusesMalformedHeaders) {
    const auto variants = test_support::BmpVariants();
    const Bytes& info24 = Named(variants, "24-bit bottom-up").file;
    const Bytes& rle8 = Named(variants, "RLE8").file;
    const Bytes& os2 = Named(variants, "OS/2 2.x 24-bit").file;
    const Bytes& masked = Named(variants, "16-bit bitfields 565").file;
    struct Case {
        const char* name;
        // Refers to a file inside variants, which several cases share; the loop spoils a copy.
        const Bytes& file;
        std::function<void(Bytes&)> spoil;
        const char* because;
    };
    // Each case changes a sound file just enough to break one rule, and the message must name that
    // rule. The INT_MIN height is there because -2147483648 has no positive counterpart in 32
    // bits, so it cannot simply be negated. The mask 0xF0F0 has bits 4 to 7 and 12 to 15 set with
    // a gap between them.
    const Case cases[] = {
        {"not BM", info24, [](Bytes& f) { f[1] = 'A'; }, "not a BMP file"},
        {"20-byte header", info24, [](Bytes& f) { Put32(f, 14, 20); }, "BMP header of 20 bytes"},
        {"width 0", info24, [](Bytes& f) { Put32(f, kWidthAt, 0); }, "no pixels"},
        {"negative width", info24, [](Bytes& f) { Put32(f, kWidthAt, static_cast<std::uint32_t>(-7)); }, "no pixels"},
        {"height 0", info24, [](Bytes& f) { Put32(f, kHeightAt, 0); }, "no pixels"},
        {"height INT_MIN", info24, [](Bytes& f) { Put32(f, kHeightAt, 0x80000000u); }, "height"},
        {"3 bits per pixel", info24, [](Bytes& f) { Put16(f, kBitsAt, 3); }, "3 bits per pixel"},
        {"0 bits per pixel", info24, [](Bytes& f) { Put16(f, kBitsAt, 0); }, "0 bits per pixel"},
        {"24-bit bitfields", info24, [](Bytes& f) { Put32(f, kCompressionAt, 3); }, "24 bits per pixel"},
        {"embedded JPEG", info24, [](Bytes& f) { Put32(f, kCompressionAt, 4); }, "JPEG or PNG"},
        {"embedded PNG", info24, [](Bytes& f) { Put32(f, kCompressionAt, 5); }, "JPEG or PNG"},
        {"compression 11", info24, [](Bytes& f) { Put32(f, kCompressionAt, 11); }, "compression 11"},
        {"RLE4 of 8 bits", rle8, [](Bytes& f) { Put32(f, kCompressionAt, 2); }, "8 bits per pixel"},
        {"top-down RLE", rle8,
         [](Bytes& f) { Put32(f, kHeightAt, static_cast<std::uint32_t>(-5)); }, "top-down BMP cannot be RLE"},
        {"OS/2 Huffman", os2, [](Bytes& f) {
             // Compression 3 means bitfields in the 24-bit case above but Huffman under this OS/2
             // header, where it goes with 1 bit per pixel. Both fields change so that the pair is
             // consistent.
             Put16(f, kBitsAt, 1);
             Put32(f, kCompressionAt, 3);
         }, "Huffman"},
        {"OS/2 RLE24", os2, [](Bytes& f) { Put32(f, kCompressionAt, 4); }, "RLE24"},
        {"mask with a hole", masked, [](Bytes& f) { Put32(f, 54, 0xF0F0); }, "not contiguous"},
        {"pixels start past the end", info24,
         [](Bytes& f) { Put32(f, 10, static_cast<std::uint32_t>(f.size())); }, "cut short"},
        {"pixels start too late to fit", info24, [](Bytes& f) { Put32(f, 10, 60); }, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        c.spoil(file);
        ExpectRefused(file, Sizing::Known, c.because);
        // The reason must be the same without a known length, including for pixel data that starts
        // too late.
        ExpectRefused(file, Sizing::Unknown, c.because);
    }
}

TEST(BmpPictureReader, RefusesRowsOutsideThePicture) {
    const auto variants = test_support::BmpVariants();
    for (const char* name : {"24-bit bottom-up", "RLE8"}) {
        SCOPED_TRACE(name);
        const Bytes& file = Named(variants, name).file;
        auto reader =
            zelvane::OpenBmpPicture(std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size()), {});
        zelvane::RowSource& rows = reader->Decode(7, 5);
        std::vector<Rgb> row(7);
        // Row 5 is one past the last of five and -1 one before the first. Reading row 4 afterwards
        // shows that a refused call leaves the row source usable.
        EXPECT_THROW(rows.ReadRow(5, row.data()), ConversionError);
        EXPECT_THROW(rows.ReadRow(-1, row.data()), ConversionError);
        EXPECT_NO_THROW(rows.ReadRow(4, row.data()));
    }
}

// The RLE tests draw with entry 1, so a wrong fill with entry 0 would show up as a different
// colour.
const std::vector<Rgb> kTwoColours = {{200, 30, 40}, {20, 180, 60}};

TEST(BmpPictureReader, RleNeedsItsEndOfBitmap) {
    // Every row filled and ended, but no end-of-bitmap: refused, not taken as done.
    Bytes codes;
    for (int row = 0; row < 5; ++row)
        for (const std::uint8_t code : {7, 1, 0, 0})  // a run of 7, then end of line
            codes.push_back(code);
    ExpectRefused(test_support::WrapBmpRle(7, 5, 8, kTwoColours, codes), Sizing::Known, "RLE data is cut short");

    // Adds the end-of-bitmap code to the same data, which must now decode: the missing marker was
    // the sole reason for the refusal.
    codes.insert(codes.end(), {0, 1});
    const Picture filled = DecodeBmp(test_support::WrapBmpRle(7, 5, 8, kTwoColours, codes));
    // RLE rows run from the bottom up, so (6,0) is the last pixel written and (0,4) belongs to the
    // first run.
    EXPECT_EQ(filled.PixelAt(6, 0), kTwoColours[1]);
    EXPECT_EQ(filled.PixelAt(0, 4), kTwoColours[1]);
}

TEST(BmpPictureReader, RleDeltaPastThePictureWritesNothingMore) {
    // A run of 3 on the bottom row, a delta of 255 right and 255 up, a run of 200, end of line, a
    // run of 50, end of bitmap. The delta leads to row 255 and the line end to row 256, both
    // outside the five rows; a row counter of one byte would wrap to 0 and draw the 50 over the
    // bottom row.
    const Bytes codes = {3, 1, 0, 2, 255, 255, 200, 1, 0, 0, 50, 1, 0, 1};
    const Picture picture = DecodeBmp(test_support::WrapBmpRle(7, 5, 8, kTwoColours, codes));
    // The first coded row is y 4, where the run covers x 0 to 2. The other pixels must be Rgb{},
    // not palette entry 0.
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(picture.PixelAt(x, y), (y == 4 && x < 3 ? kTwoColours[1] : Rgb{})) << x << "," << y;
}

}  // namespace
