// The JPEG reader on files that hold less than they claim: arithmetic-coded
// scans without data are refused in the words the Huffman-coded ones are,
// while genuine arithmetic-coded files, flat ones whose data is a few bytes
// included, decode as their Huffman-coded twins; of a flood of APP1
// segments only the first Exif one is read, and none is kept.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include "exif_pictures.h"
#include "hostile_files.h"
#include "jpeg_files.h"
#include "picture_decoder.h"
#include "sample_pictures.h"

namespace zelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string RefusalOf(const Bytes& file) {
    StandardPictureDecoder decoder;
    try {
        decoder.OpenMemory(file.data(), file.size(), {})->DecodeResized(0, 0);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

Picture Decoded(const Bytes& file) {
    StandardPictureDecoder decoder;
    return decoder.OpenMemory(file.data(), file.size(), {})->DecodeResized(0, 0);
}

TEST(JpegReader, ScansWithoutDataAreRefusedWhateverTheCoding) {
    const struct {
        const char* name;
        std::uint8_t frameMarker;
        std::uint32_t side;
        int scans;
        std::uint32_t restartBlocks;
    } files[] = {
        {"baseline, Huffman", 0xC0, 256, 1, 0},
        {"sequential, arithmetic", 0xC9, 256, 1, 0},
        {"sequential, arithmetic, 16 blocks", 0xC9, 32, 1, 0},
        {"sequential, arithmetic, a restart every 16 blocks", 0xC9, 256, 1, 16},
        {"progressive, Huffman", 0xC2, 256, 3, 0},
        {"progressive, arithmetic", 0xCA, 256, 3, 0},
        {"progressive, arithmetic, a restart every 9 blocks", 0xCA, 256, 3, 9},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(RefusalOf(hostile::JpegWithEmptyScans(file.frameMarker, file.side, file.scans, file.restartBlocks)),
                  "cannot decode (Corrupt JPEG data: premature end of data segment)");
    }
}

// Pictures whose arithmetic-coded scans are short (flat ones, one block,
// a DC scan that is all zeros, restart intervals of one block, which for a
// flat grey picture hold no data at all): the same coefficients as Huffman
// codes them, so the same pixels.
TEST(JpegReader, GenuineArithmeticFilesDecodeAsTheirHuffmanTwins) {
    const Rgb grey{128, 128, 128};
    const struct {
        const char* name;
        Picture picture;
    } pictures[] = {
        {"grey 8x8", Picture(8, 8, grey)},
        {"grey 16x8", Picture(16, 8, grey)},
        {"grey 64x48", Picture(64, 48, grey)},
        {"grey 256x64", Picture(256, 64, grey)},
        {"teal 37x23", Picture(37, 23, {0, 128, 128})},
        {"white 300x7", Picture(300, 7, {255, 255, 255})},
        {"quadrants 37x23", test_support::MakeQuadrants(37, 23)},
        {"quadrants 301x157", test_support::MakeQuadrants(301, 157)},
    };
    const char* const layouts[] = {"4:2:0", "4:4:4", "grey"};
    for (const auto& p : pictures)
        for (const bool progressive : {false, true})
            for (int layout = 0; layout < 3; ++layout)
                for (const unsigned restartMcus : {0u, 1u, 2u}) {
                    test_support::JpegCoding coding;
                    coding.progressive = progressive;
                    coding.fullChroma = layout == 1;
                    coding.grey = layout == 2;
                    coding.restartMcus = restartMcus;
                    SCOPED_TRACE(std::string(p.name) + (progressive ? ", progressive, " : ", ") + layouts[layout] +
                                 ", restart " + std::to_string(restartMcus));
                    Picture huffman, arithmetic;
                    ASSERT_NO_THROW(huffman = Decoded(test_support::EncodeJpeg(p.picture, coding)));
                    coding.arithmetic = true;
                    ASSERT_NO_THROW(arithmetic = Decoded(test_support::EncodeJpeg(p.picture, coding)));
                    ASSERT_EQ(arithmetic.Width(), huffman.Width());
                    ASSERT_EQ(arithmetic.Height(), huffman.Height());
                    for (std::int32_t y = 0; y < huffman.Height(); ++y)
                        for (std::int32_t x = 0; x < huffman.Width(); ++x)
                            ASSERT_EQ(arithmetic.PixelAt(x, y), huffman.PixelAt(x, y)) << "at " << x << "," << y;
                }
}

// "Exif\0\0" and a camera's IFD0 with this orientation, as an APP1 segment
// padded to the most a segment holds.
Bytes ExifSegment(std::uint16_t orientation) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes block = test_support::ExifBlock(orientation, test_support::ByteOrder::Big);
    payload.insert(payload.end(), block.begin(), block.end());
    payload.resize(65533, 0);
    const Bytes marker = {0xFF, 0xE1, 0xFF, 0xFF};
    payload.insert(payload.begin(), marker.begin(), marker.end());
    return payload;
}

// An XMP segment, the Exif one that counts, then 255 more that do not.
Bytes App1Flood() {
    const Bytes jpeg = test_support::EncodeJpeg(Picture(16, 16, {128, 128, 128}));
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes file = {0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + xmp.size() + 1)};
    file.insert(file.end(), xmp.begin(), xmp.end());
    file.push_back(0);
    const Bytes first = ExifSegment(6), other = ExifSegment(3);
    file.insert(file.end(), first.begin(), first.end());
    for (int i = 0; i < 255; ++i)
        file.insert(file.end(), other.begin(), other.end());
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

#if defined(__GLIBC__)
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

TEST(JpegReader, OnlyTheFirstExifSegmentOfAFloodIsRead) {
    const Bytes file = App1Flood();
    StandardPictureDecoder decoder;
#if defined(__GLIBC__)
    const std::size_t before = HeapInUse();
#endif
    const auto reader = decoder.OpenMemory(file.data(), file.size(), {});
#if defined(__GLIBC__)
    // 16 MB of segments; the reader's own buffers are 200 KB.
    const std::size_t grown = HeapInUse() - before;
    EXPECT_LT(grown, std::size_t{1} << 20) << "the heap grew by " << grown << " bytes with the reader open";
#endif
    EXPECT_EQ(reader->StoredOrientation(), Orientation::Rotate90);
    EXPECT_EQ(reader->DecodeResized(0, 0).PixelAt(15, 15), (Rgb{128, 128, 128}));
}

}  // namespace
}  // namespace zelvane
