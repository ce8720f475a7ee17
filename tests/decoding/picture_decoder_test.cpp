// StandardPictureDecoder: the format is told by the first bytes; the
// formats our libraries and readers read never reach the platform's decoder, anything
// else does, and nothing is left undecided.

#include "picture_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "byte_writers.h"
#include "hostile_files.h"
#include "jpeg_files.h"
#include "picture_encoders.h"
#include "format_readers.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

using test_support::Bytes;

// Stands in for GDI+ / GdkPixbuf and counts what reaches it.
class CountingFallback final : public PictureDecoder {
public:
    // The counter belongs to the test, because the decoder takes ownership of this object and the
    // count is read from outside it. The counter must outlive the decoder.
    explicit CountingFallback(int& calls) : m_calls(calls) {}
    std::unique_ptr<PictureReader> Open(const std::filesystem::path&, const DecodeLimits&) override {
        ++m_calls;
        // Throwing means no reader has to be made up. It also makes a format that wrongly lands
        // here fail at the open, as well as in the count.
        throw ConversionError("fallback");
    }
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t*, std::size_t, const DecodeLimits&) override {
        ++m_calls;
        throw ConversionError("fallback");
    }

private:
    int& m_calls;
};

using test_support::PutLe16;
using test_support::PutLe32;

// A little-endian, uncompressed, one-strip RGB TIFF, written by hand.
Bytes EncodeTiff(const Picture& picture) {
    const std::uint32_t w = static_cast<std::uint32_t>(picture.Width()), h = static_cast<std::uint32_t>(picture.Height());
    const std::uint32_t pixelBytes = w * h * 3, entries = 10;
    // Both offsets are worked out before anything is written. The pixels follow the 8-byte header,
    // and the directory after them must start at an even offset. For 48x32 that is 4608 pixel
    // bytes, the directory at 4616, and the bit depths at 4616 + 2 + 120 + 4 = 4742.
    const std::uint32_t ifd = 8 + pixelBytes + (pixelBytes & 1), bitsAt = ifd + 2 + entries * 12 + 4;
    Bytes out = {'I', 'I', 42, 0};
    PutLe32(out, ifd);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            out.insert(out.end(), {p.red, p.green, p.blue});
        }
    // Matches the padding counted in `ifd`; without it the directory of an odd-sized strip would
    // start one byte before the offset in the header.
    if (pixelBytes & 1)
        out.push_back(0);
    // The count must equal the number of entry() calls below, since `bitsAt` is derived from it
    // too.
    PutLe16(out, entries);
    // An entry is 12 bytes: 2 + 2 + 4 + 4. Type 3 is a 16-bit value and type 4 a 32-bit one.
    // Writing a 16-bit value as 32 little-endian bits puts it in the first two bytes of the field,
    // where a reader looks for it.
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        PutLe16(out, tag), PutLe16(out, type), PutLe32(out, count), PutLe32(out, value);
    };
    // TIFF wants the entries in ascending order of tag, so a new one has to go in its place, not
    // at the end.
    entry(256, 4, 1, w);            // ImageWidth
    entry(257, 4, 1, h);            // ImageLength
    // Three 16-bit values take 6 bytes and do not fit the 4-byte field, so the field holds their
    // offset instead.
    entry(258, 3, 3, bitsAt);       // BitsPerSample 8,8,8
    entry(259, 3, 1, 1);            // no compression
    entry(262, 3, 1, 2);            // RGB
    entry(273, 4, 1, 8);            // StripOffsets
    entry(277, 3, 1, 3);            // SamplesPerPixel
    entry(278, 4, 1, h);            // RowsPerStrip
    entry(279, 4, 1, pixelBytes);   // StripByteCounts
    entry(284, 3, 1, 1);            // contiguous
    // A next-directory offset of zero ends the chain: the file holds one picture.
    PutLe32(out, 0);
    // These must come straight after that offset, since this is where `bitsAt` points.
    PutLe16(out, 8), PutLe16(out, 8), PutLe16(out, 8);
    return out;
}

TEST(StandardPictureDecoder, OurFormatsNeverReachThePlatformDecoder) {
    const Picture picture = test_support::MakeQuadrants(48, 32);
    const struct {
        const char* format;
        Bytes file;
    } cases[] = {
        {"JPEG", test_support::EncodeJpeg(picture, 75)},
        {"PNG", test_support::EncodePngRgb(picture)},
        {"GIF", test_support::EncodeGif({picture}, test_support::ColoursOf({picture}))},
        {"BMP", test_support::EncodeBmp24(picture)},
        {"TIFF", EncodeTiff(picture)},
        {"PNM", hostile::PnmOf(picture, '6', 255)},
        {"PNM text", hostile::PnmOf(picture, '3', 1000)},
        {"PAM", hostile::PamOf(picture, 4, 255)},
        {"TGA", hostile::TgaOf(picture, {})},
        {"TGA run-length coded", hostile::TgaOf(picture, {1, 8, true, true, false})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // A new count and decoder for each format, so a stray fallback call is blamed on the
        // format that caused it.
        int fallbackCalls = 0;
        StandardPictureDecoder decoder(std::make_unique<CountingFallback>(fallbackCalls));
        std::unique_ptr<PictureReader> reader;
        // Fatal on failure, because the reader is used on the next line.
        ASSERT_NO_THROW(reader = decoder.OpenMemory(c.file.data(), c.file.size(), DecodeLimits{}));
        EXPECT_EQ(reader->SourceWidth(), 48);
        EXPECT_EQ(reader->SourceHeight(), 32);
        // The pixels are compared at the source's coordinates, so this relies on 0 by 0 meaning
        // the picture's own size.
        const Picture decoded = reader->DecodeResized(0, 0);
        // Lossless formats give the pixels back; JPEG stays close inside the
        // flat quadrants, and samples of 0..1000 scaled down to 8 bits within one.
        const int tolerance = std::string(c.format) == "JPEG" ? 10 : std::string(c.format) == "PNM text" ? 1 : 0;
        // One point on each side of both midlines (x = 24, y = 16), so a picture flipped or with
        // its rows upside down is noticed.
        for (const auto& [x, y] : {std::pair{5, 12}, std::pair{42, 12}, std::pair{5, 26}, std::pair{42, 26}}) {
            const Rgb want = picture.PixelAt(x, y), got = decoded.PixelAt(x, y);
            EXPECT_NEAR(got.red, want.red, tolerance) << x << "," << y;
            EXPECT_NEAR(got.green, want.green, tolerance) << x << "," << y;
            EXPECT_NEAR(got.blue, want.blue, tolerance) << x << "," << y;
        }
        EXPECT_EQ(fallbackCalls, 0);
    }
}

TEST(StandardPictureDecoder, OtherFormatsGoToThePlatformDecoderOrAreRefused) {
    // An XPM (icons, PNM and TGA are read by our own readers).
    const std::string xpm = "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\"a c #C80A14\",\n\"aa\"\n};\n";
    const Bytes icon(xpm.begin(), xpm.end());
    int fallbackCalls = 0;
    StandardPictureDecoder withFallback(std::make_unique<CountingFallback>(fallbackCalls));
    // A refusal by the decoder itself would be a ConversionError too; only the count below shows
    // that the fallback was reached.
    EXPECT_THROW(withFallback.OpenMemory(icon.data(), icon.size(), DecodeLimits{}), ConversionError);
    EXPECT_EQ(fallbackCalls, 1);

    StandardPictureDecoder alone;
    try {
        alone.OpenMemory(icon.data(), icon.size(), DecodeLimits{});
        ADD_FAILURE() << "an XPM was decoded without a platform decoder";
    } catch (const ConversionError& error) {
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(std::string(error.what()).rfind("cannot decode", 0), 0u) << error.what();
    }
    const Bytes empty;
    // data() of an empty vector may be null, so the size alone has to decide.
    EXPECT_THROW(alone.OpenMemory(empty.data(), 0, DecodeLimits{}), ConversionError);
}

TEST(SniffPictureFormat, TellsTheFormatByItsFirstBytes) {
    const struct {
        // A literal is split after "\x18" or "\x14" because the "f" of "ftyp" would be read as
        // another hex digit. The box sizes count the whole box: 0x14 is 20 bytes, with one
        // compatible brand, and 0x18 is 24, with two.
        const char* bytes;
        // Given by hand, because many signatures hold zero bytes, where strlen would stop.
        std::size_t size;
        PictureFormat format;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0", 4, PictureFormat::Jpeg},
        {"\x89PNG\r\n\x1A\n", 8, PictureFormat::Png},
        {"\x89PNG\r\n", 6, PictureFormat::Other},  // cut inside the signature
        {"GIF87a", 6, PictureFormat::Gif},
        {"GIF89a", 6, PictureFormat::Gif},
        {"GIF90a", 6, PictureFormat::Other},
        {"BM", 2, PictureFormat::Bmp},
        {"II*\0", 4, PictureFormat::Tiff},
        {"MM\0*", 4, PictureFormat::Tiff},
        {"II+\0", 4, PictureFormat::Tiff},
        {"MM\0+", 4, PictureFormat::Tiff},
        {"MM*\0", 4, PictureFormat::Other},
        {"<svg", 4, PictureFormat::Other},
        {"\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24, PictureFormat::Heic},
        {"\0\0\0\x14" "ftypheix\0\0\0\0heix", 20, PictureFormat::Heic},
        {"\0\0\0\x14" "ftypmsf1\0\0\0\0hevc", 20, PictureFormat::Heic},
        {"\0\0\0\x18" "ftypavif\0\0\0\0avifmif1", 24, PictureFormat::Avif},
        {"\0\0\0\x14" "ftypavis\0\0\0\0avis", 20, PictureFormat::Avif},
        // A generic major brand: AV1's among the compatible ones, or not.
        {"\0\0\0\x18" "ftypmif1\0\0\0\0mif1avif", 24, PictureFormat::Avif},
        {"\0\0\0\x18" "ftypmif1\0\0\0\0mif1miaf", 24, PictureFormat::Heic},
        // Past the box's own size, "avif" is another box's.
        {"\0\0\0\x14" "ftypmif1\0\0\0\0mif1avif", 24, PictureFormat::Heic},
        {"\0\0\0\x14" "ftypisom\0\0\0\0mp41", 20, PictureFormat::Other},  // a video
        {"\xFF\x0A\xFA", 3, PictureFormat::JpegXl},
        {"\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12, PictureFormat::JpegXl},
        {"\0\0\0\x0CJXL \x0D\x0A\x87", 11, PictureFormat::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes, c.size));
        EXPECT_EQ(SniffPictureFormat(reinterpret_cast<const std::uint8_t*>(c.bytes), c.size), c.format);
    }
}

// Where a build has no library for a format, a file of it is refused in
// words that name the format; natively the library reads it (and refuses
// this one, whose boxes are cut).
TEST(StandardPictureDecoder, NamesTheFormatsABuildDoesNotRead) {
    // A whole 24-byte ftyp box, then only the 8-byte header of a meta box that claims 256 bytes.
    // The format can be told, but there is no picture to decode.
    const std::string heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic\0\0\x01\0meta", 32);
    const std::string avif("\0\0\0\x18" "ftypavif\0\0\0\0avifmif1\0\0\x01\0meta", 32);
    const std::string jxl("\xFF\x0A\xFA\x7F\x01\x02", 6);
    const struct {
        const std::string& bytes;
        const char* name;
        // AVIF counts as read only when both ZELVANE_HEIF and ZELVANE_AVIF are defined.
        bool inThisBuild;
    } cases[] = {
#ifdef ZELVANE_HEIF
        {heic, "HEIC", true},
#else
        {heic, "HEIC", false},
#endif
#if defined(ZELVANE_HEIF) && defined(ZELVANE_AVIF)
        {avif, "AVIF", true},
#else
        {avif, "AVIF", false},
#endif
#ifdef ZELVANE_JPEG_XL
        {jxl, "JPEG XL", true},
#else
        {jxl, "JPEG XL", false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty if nothing is thrown, and an empty message fails the checks of either branch
        // below.
        std::string error;
        try {
            StandardPictureDecoder().OpenMemory(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                                DecodeLimits{});
        } catch (const ConversionError& e) {
            error = e.what();
        }
        if (c.inThisBuild) {
            // The library's own wording is left open; only the prefix is fixed, and the message
            // must not blame the build.
            EXPECT_EQ(error.rfind("cannot decode (", 0), 0u) << error;
            EXPECT_EQ(error.find("not supported"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, std::string("cannot decode (") + c.name + " is not supported by this build)");
        }
    }
}

}  // namespace
}  // namespace zelvane
