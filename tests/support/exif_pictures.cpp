/*
 * Builds TIFF-structured Exif blocks, splices them into finished JPEG and PNG files, and computes
 * the pixels that go with them. ExifBlock picks the entries and TiffBlock serialises them through
 * BlockWriter in the chosen byte order; WithJpegExif and WithPngExif then insert the bytes and
 * copy the rest of the file unchanged. StoredAs works on pixels alone, so a caller must give it
 * and ExifBlock the same orientation for the picture to turn out upright.
 */
#include "exif_pictures.h"

#include <algorithm>
#include <stdexcept>

#include "byte_writers.h"
namespace test_support {

namespace {

// The byte order is fixed at construction and U16 alone applies it to bytes; U32 only chooses
// which half goes first. U16 keeps the low 16 bits of its argument.
class BlockWriter {
public:
    explicit BlockWriter(ByteOrder order) : m_big(order == ByteOrder::Big) {}
    void U16(std::uint32_t v) {
        const std::uint8_t high = static_cast<std::uint8_t>(v >> 8), low = static_cast<std::uint8_t>(v);
        m_bytes.push_back(m_big ? high : low);
        m_bytes.push_back(m_big ? low : high);
    }
    void U32(std::uint32_t v) {
        if (m_big) {
            U16(v >> 16);
            U16(v & 0xFFFF);
        } else {
            // Low half first: 0x01020304 comes out as 04 03 02 01.
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
    }
    Bytes& bytes() { return m_bytes; }

private:
    bool m_big;
    Bytes m_bytes;
};

Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    PutBe32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length field, hence the 4 bytes skipped.
    PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

std::uint32_t ReadBigEndian32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

}  // namespace

Bytes TiffBlock(ByteOrder order, const std::vector<ExifEntry>& entries, std::uint32_t ifdOffset) {
    BlockWriter out(order);
    out.bytes() = order == ByteOrder::Big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    out.U16(42);
    out.U32(ifdOffset);
    // Padding can only grow the block: an offset below 8 leaves the header whole, and the
    // directory then follows at byte 8 whatever the header says. An offset of 20 adds twelve zero
    // bytes.
    out.bytes().resize(std::max<std::size_t>(out.bytes().size(), ifdOffset), 0);
    out.U16(static_cast<std::uint32_t>(entries.size()));
    for (const ExifEntry& e : entries) {
        out.U16(e.tag);
        out.U16(e.type);
        out.U32(e.count);
        // A single SHORT sits in the first two bytes of the four-byte field. Big-endian 6 must be
        // 00 06 00 00; written through U32 it would be 00 00 00 06 and read back as 0.
        if (e.type == kShort && e.count == 1) {
            out.U16(e.value);
            out.U16(0);
        } else {
            out.U32(e.value);
        }
    }
    out.U32(0);
    return out.bytes();
}

Bytes ExifBlock(std::uint16_t orientation, ByteOrder order) {
    // The value passes through U32, which orders its bytes, so each byte order needs its own
    // constant for the file to hold 5A 65 6C 00 both times.
    const std::uint32_t make = order == ByteOrder::Big ? 0x5A656C00u : 0x006C655Au;  // "Zel\0" inline
    return TiffBlock(order, {{0x010F, 2, 4, make}, {kOrientationTag, kShort, 1, orientation}, {0x0128, kShort, 1, 2}});
}

Bytes WithJpegExif(const Bytes& jpeg, const Bytes& exif) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("not a JPEG");
    // An APP1 length counts its own two bytes and the six of the Exif signature, but not the
    // marker, so the block may have at most 65527 bytes.
    const std::size_t length = 2 + 6 + exif.size();
    if (length > 0xFFFF)
        throw std::invalid_argument("an Exif block too long for one APP1");
    const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
    Bytes out;
    out.reserve(sizeof head + exif.size() + jpeg.size());
    out.assign(head, head + sizeof head);
    out.insert(out.end(), exif.begin(), exif.end());
    // The SOI is already in head, so the original's two bytes are skipped.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes WithPngExif(const Bytes& png, const Bytes& exif, ChunkPlace place) {
    std::size_t at = 8, firstData = 0, afterData = 0;
    // Chunks start after the 8-byte signature, and the smallest takes 12 bytes: length, type and
    // CRC. No chunk can start at 0, so firstData 0 means that no IDAT was found; afterData moves
    // on to the end of the last one.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = ReadBigEndian32(png, at);
        const bool isData = std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT");
        if (isData && firstData == 0)
            firstData = at;
        at += 12 + length;
        if (isData)
            afterData = at;
    }
    if (firstData == 0)
        throw std::invalid_argument("a PNG without IDAT");
    const std::size_t insertAt = place == ChunkPlace::BeforeData ? firstData : afterData;
    const Bytes chunk = PngChunk("eXIf", exif);
    Bytes out(png.begin(), png.begin() + insertAt);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + insertAt, png.end());
    return out;
}

zelvane::Picture StoredAs(const zelvane::Picture& upright, zelvane::Orientation orientation) {
    using zelvane::Orientation;
    // Where the stored row 0 and column 0 lie in the upright picture.
    enum Side { Top, Bottom, Left, Right };
    struct Placement {
        Side row0, column0;
    };
    static const Placement kPlacements[] = {
        {Top, Left}, {Top, Right}, {Bottom, Right}, {Bottom, Left},
        {Left, Top}, {Right, Top}, {Right, Bottom}, {Left, Bottom},
    };
    // Orientation values run from 1 to 8. For 6 the entry is {Right, Top}: a 48 x 32 upright
    // picture is stored as 32 x 48, and stored pixel (0, 0) comes from u = 47, v = 0, the upright
    // top right corner.
    const Placement p = kPlacements[static_cast<int>(orientation) - 1];
    const std::int32_t W = upright.Width(), H = upright.Height();
    const bool sideways = p.row0 == Left || p.row0 == Right;
    zelvane::Picture stored(sideways ? H : W, sideways ? W : H);
    for (std::int32_t y = 0; y < stored.Height(); ++y)
        for (std::int32_t x = 0; x < stored.Width(); ++x) {
            std::int32_t u = 0, v = 0;
            if (sideways) {
                u = p.row0 == Left ? y : W - 1 - y;
                v = p.column0 == Top ? x : H - 1 - x;
            } else {
                v = p.row0 == Top ? y : H - 1 - y;
                u = p.column0 == Left ? x : W - 1 - x;
            }
            stored.SetPixel(x, y, upright.PixelAt(u, v));
        }
    return stored;
}

zelvane::Picture MakeBlockCard(std::int32_t width, std::int32_t height) {
    if (width % 16 != 0 || height % 16 != 0)
        throw std::invalid_argument("block card sides are multiples of 16");
    zelvane::Picture picture(width, height);
    const std::int32_t columns = width / 16;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const int block = (y / 16) * columns + x / 16;
            // Adding 16 before the second remainder keeps negative levels in range: in block 5, 14
            // - 15 = -1 becomes 15 and gives 248. The factors 5, 3 and 7 are odd, so the first 16
            // blocks all differ; block 16 has the colour of block 0 again.
            auto level = [](int n) { return static_cast<std::uint8_t>(((n % 16 + 16) % 16) * 16 + 8); };
            picture.SetPixel(x, y, {level(3 + block * 5), level(14 - block * 3), level(block * 7 + 1)});
        }
    return picture;
}

}  // namespace test_support
