#include "hostile_files.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "adam7.h"
#include "bmp_variants.h"
#include "byte_writers.h"
#include "exif_pictures.h"
#include "jpeg_files.h"
#include "picture_encoders.h"
#include "sample_pictures.h"

namespace hostile {

namespace {

using zelvane::Picture;
using zelvane::Rgb;

// At the default pixel limit: 169 million pixels.
constexpr std::int32_t kBombSide = 13000;
// Matches zero-valued samples, and also the pixels an RLE bitmap leaves unwritten.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kTeal{0, 128, 128};
// Matches the byte 128 repeated through a deflate stream, whether it is read as RGB triples or as
// single grey samples.
constexpr Rgb kGrey{128, 128, 128};

using test_support::PutBe32;
using test_support::PutLe16;
using test_support::PutLe32;
using test_support::SetBe16;
using test_support::SetLe32;

// ---- PNG ----

struct PngWriter {
    // Declared before `info`, because members are initialised in this order and the info struct is
    // created from `png`.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng holds the address of this buffer from the constructor on, so a writer has to stay
    // where it was built: a copy would still write into the original's buffer.
    Bytes out;

    PngWriter(std::int32_t width, std::int32_t height, int colourType, bool interlaced) {
        // Each block libpng emits is appended to `out`, reached through the io pointer since a
        // plain C callback cannot capture anything.
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
                bytes->insert(bytes->end(), data, data + n);
            },
            nullptr);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Sends the signature and header into `out` at once, so rows may follow. The compression
        // level and IHDR fields have to be set before this point.
        png_write_info(png, info);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }

    // Each row of every pass, as libpng's interlace handling wants them.
    template <typename RowOf>
    Bytes Write(std::int32_t height, RowOf rowOf) {
        // Seven passes for Adam7, one otherwise. The full-width row is handed over in each pass
        // and libpng picks out the pixels belonging to it, which is why `rowOf` must be able to
        // return the same row repeatedly.
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (std::int32_t y = 0; y < height; ++y)
                png_write_row(png, rowOf(y));
        // Flushes the remaining compressed data and writes the closing chunk; `out` is not a
        // complete file before this.
        png_write_end(png, info);
        return out;
    }
};

void Append(Bytes& to, const Bytes& more) {
    if (!more.empty())
        to.insert(to.end(), more.begin(), more.end());
}

Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    // 12 is the framing: four bytes each for length, type and checksum. A three-byte text chunk
    // therefore takes 15 bytes.
    chunk.reserve(12 + data.size());
    // The length field counts the data alone, not the type or the checksum.
    PutBe32(chunk, static_cast<std::uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<std::uint8_t>(type[i]));
    Append(chunk, data);
    // The checksum covers type and data but not the length, hence the skip of four bytes. It is
    // correct for whatever data is given, so a reader gets past the chunk layer and meets the
    // contents.
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    PutBe32(chunk, static_cast<std::uint32_t>(crc));
    return chunk;
}

// A zlib stream of `prefix`, then `period` repeated over `bytes` bytes,
// deflated about a megabyte at a time: the raw bytes are never held.
Bytes DeflatedPattern(const Bytes& prefix, const Bytes& period, std::uint64_t bytes) {
    Bytes chunk, packed, out(1 << 16);
    // Holds a whole number of periods, so feeding the chunk again continues the pattern without a
    // seam. `period` must have between 1 and 1048576 bytes; a period of 4 is repeated 262144
    // times.
    for (std::size_t i = 0; i < (std::size_t{1} << 20) / period.size(); ++i)
        Append(chunk, period);
    z_stream stream{};
    deflateInit(&stream, 9);
    // An empty prefix counts as already fed, so the first round goes straight to the pattern.
    bool prefixFed = prefix.empty();
    std::uint64_t left = bytes;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (!prefixFed) {
            // zlib's input pointer is not const by default, though deflate only reads through it.
            stream.next_in = const_cast<Bytef*>(prefix.data());
            stream.avail_in = static_cast<uInt>(prefix.size());
            prefixFed = true;
        } else {
            stream.next_in = chunk.data();
            stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(left, chunk.size()));
            // Reduced before `last` is worked out, so the round that takes the final bytes is also
            // the one that finishes the stream. With `bytes` at 0 the first round feeds nothing
            // and closes the stream.
            left -= stream.avail_in;
        }
        const bool last = prefixFed && left == 0;
        // A full output buffer means deflate may have more to give for the same input, so it is
        // drained before `next_in` is replaced. On the last round the loop also runs until the end
        // of the stream is reported, as the trailer may need further calls.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out.data(), stream.next_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return packed;
}

// An 8-bit RGB header over the zlib stream `packed`.
Bytes PngOfStream(std::uint32_t width, std::uint32_t height, const Bytes& packed) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, width);
    PutBe32(header, height);
    // Bit depth 8 and colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Append(png, PngChunk("IHDR", header));
    // Nothing compares the stream with the claimed size, so callers can pair large dimensions with
    // very little data.
    Append(png, PngChunk("IDAT", packed));
    Append(png, PngChunk("IEND", {}));
    return png;
}

// An 8-bit RGB header over a zlib stream of `rawBytes` zero bytes.
Bytes PngClaim(std::uint32_t width, std::uint32_t height, std::size_t rawBytes) {
    return PngOfStream(width, height, DeflatedPattern({}, {0}, rawBytes));
}

// A valid 8-bit RGB picture, grey 128 throughout, every row unfiltered.
Bytes PngDeflateBomb(std::uint32_t width, std::uint32_t height) {
    // A single row has one filter byte, which goes in as the prefix, and then three sample bytes a
    // pixel. Width 178956970 gives 536870910 sample bytes, two short of 2^29.
    if (height == 1)
        return PngOfStream(width, 1, DeflatedPattern({0}, {128}, std::uint64_t{width} * 3));
    // With one pixel a row the filter byte recurs every four bytes, so it becomes part of the
    // period: 0 for no filter, then 128 three times.
    if (width == 1)
        return PngOfStream(1, height, DeflatedPattern({}, {0, 128, 128, 128}, std::uint64_t{height} * 4));
    // Other shapes would need a period as long as a whole row with its filter byte, which this
    // function does not build.
    throw std::invalid_argument("PngDeflateBomb: one row or one column");
}

Bytes PngGreyZeros(std::int32_t side, bool interlaced) {
    PngWriter writer(side, side, PNG_COLOR_TYPE_GRAY, interlaced);
    // One row buffer serves every row of every pass, so the raw picture is never held: a side of
    // 13000 needs 13000 bytes here instead of 169 million.
    std::vector<png_byte> row(static_cast<std::size_t>(side), 0);
    return writer.Write(side, [&](std::int32_t) { return row.data(); });
}

// A 1 x 1 black picture behind `count` text chunks.
Bytes PngTextFlood(int count) {
    // Four zero bytes are exactly one filter byte and one black RGB pixel, so the picture itself
    // is complete.
    Bytes png = PngClaim(1, 1, 4);
    // Eight signature bytes plus the IHDR chunk, which is 13 data bytes and 12 of framing. Text
    // inserted here follows the header, which must remain the first chunk.
    const std::size_t afterHeader = 8 + 25;
    Bytes texts;
    // Keyword, zero separator and value, the smallest useful text chunk. At 15 bytes each, 20000
    // of them add 300000 bytes.
    const Bytes text = {'k', 0, 'v'};
    const Bytes chunk = PngChunk("tEXt", text);
    for (int i = 0; i < count; ++i)
        Append(texts, chunk);
    // Inserted in one go, so the image data behind them is moved once and not once per chunk.
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), texts.begin(), texts.end());
    return png;
}

// ---- JPEG ----

// The offset of the first marker `code` (0xFF code) at or after `from`,
// or the size when there is none.
std::size_t FindMarkerOrEnd(const Bytes& jpeg, std::uint8_t code, std::size_t from) {
    // Compares raw bytes without following segment lengths. Inside entropy-coded data a literal
    // 0xFF is followed by 0, so it is not taken for one of the markers sought here. Writing the
    // bound as `i + 1` also keeps an empty input from wrapping around.
    for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            return i;
    return jpeg.size();
}

// The default start of 2 steps over the start-of-image marker. Callers can use the result as an
// index without a check, because a missing marker throws.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code, std::size_t from = 2) {
    const std::size_t at = FindMarkerOrEnd(jpeg, code, from);
    if (at == jpeg.size())
        throw std::logic_error("marker not found");
    return at;
}

Bytes WithJpegSize(Bytes jpeg, std::uint32_t width, std::uint32_t height) {
    std::size_t frame = 0;
    // Baseline files carry frame marker 0xC0 and progressive ones 0xC2. If neither is present, the
    // second search throws out of the function.
    try {
        frame = FindMarker(jpeg, 0xC0);
    } catch (const std::logic_error&) {
        frame = FindMarker(jpeg, 0xC2);
    }
    // After the marker come two length bytes and one precision byte, so height is at +5 and width
    // at +7, in that order. Both are 16-bit fields, which limits a claim to 65535 a side; the scan
    // data still describes the small picture.
    SetBe16(jpeg, frame + 5, height);
    SetBe16(jpeg, frame + 7, width);
    return jpeg;
}

// The last scan repeated: each copy is a scan libjpeg decodes again.
Bytes JpegScanFlood(int copies) {
    // Progressive, so that the picture is spread over several scans and a later one can be sent
    // again for the same coefficients.
    Bytes jpeg = JpegOf(Picture(64, 64, kTeal), true);
    std::size_t lastScan = 0;
    // Steps from one start-of-scan marker to the next, each search beginning just past the marker
    // found before. Looking ahead for the end stops the loop before the throwing search would
    // fail.
    for (std::size_t at = FindMarker(jpeg, 0xDA);; at = FindMarker(jpeg, 0xDA, at + 2)) {
        lastScan = at;
        if (FindMarkerOrEnd(jpeg, 0xDA, at + 2) == jpeg.size())
            break;
    }
    // Copies have to go in front of this marker, since a reader stops there; it is left off and
    // put back after the last copy.
    const std::size_t end = jpeg.size() - 2;  // the EOI marker
    // Runs from the scan header to the end of its data, so each copy is a complete scan. The
    // result holds `copies` of them besides the original.
    const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes flooded(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < copies; ++i)
        Append(flooded, scan);
    flooded.insert(flooded.end(), {0xFF, 0xD9});
    return flooded;
}

// ---- JPEG: the work a few bytes buy ----
// Scan bombs (each scan passes over every block it covers, whatever its
// data holds), a flood of APP1 segments, and arithmetic-coded scans with
// no data, which libjpeg decodes into stripes without a word.

// A grey picture at the most coefficients (267 MB) a small file may claim.
constexpr std::uint32_t kScanBombSide = 11560;
constexpr int kBombScans = 1000;

void PutBe16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutJpegSegment(Bytes& out, std::uint8_t code, const Bytes& payload) {
    out.insert(out.end(), {0xFF, code});
    PutBe16(out, static_cast<std::uint32_t>(payload.size() + 2));
    Append(out, payload);
}

// SOI, one quantisation table of ones, and a frame of `components` 8-bit
// components sampled 1x1 (grey, or 4:4:4), by frame marker `sof`.
Bytes JpegFrame(std::uint8_t sof, std::uint32_t width, std::uint32_t height, int components) {
    Bytes jpeg = {0xFF, 0xD8};
    Bytes table = {0};
    table.resize(65, 1);
    PutJpegSegment(jpeg, 0xDB, table);
    Bytes frame = {8};
    PutBe16(frame, height);
    PutBe16(frame, width);
    frame.push_back(static_cast<std::uint8_t>(components));
    for (int c = 1; c <= components; ++c)
        frame.insert(frame.end(), {static_cast<std::uint8_t>(c), 0x11, 0});
    PutJpegSegment(jpeg, sof, frame);
    return jpeg;
}

// The header of a first AC scan (1 to 63, no successive approximation) of
// component `id`, tables 0.
Bytes AcScanHeader(std::uint8_t id) {
    Bytes jpeg;
    PutJpegSegment(jpeg, 0xDA, {1, id, 0x00, 1, 63, 0});
    return jpeg;
}

// Bits written MSB first, a 0xFF byte followed by a stuffed zero, the last
// byte padded with ones as encoders do.
struct JpegBitWriter {
    Bytes out;
    std::uint32_t bits = 0;
    int count = 0;
    void Put(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++count == 8)
                Flush();
        }
    }
    void Flush() {
        out.push_back(static_cast<std::uint8_t>(bits));
        if (out.back() == 0xFF)
            out.push_back(0);
        bits = 0;
        count = 0;
    }
    Bytes Finish() {
        while (count != 0)
            Put(1, 1);
        return out;
    }
};

// Huffman-coded: an AC table whose one code, "0", is EOB14, an end-of-band
// run of 2^14 + its 14 extra bits; here every run is 32767 blocks long.
Bytes EobRunTable() {
    Bytes table = {0x10, 1};  // AC table 0, one code of 1 bit
    table.resize(17, 0);
    table.push_back(0xE0);
    Bytes jpeg;
    PutJpegSegment(jpeg, 0xC4, table);
    return jpeg;
}

Bytes EobRunScanData(std::uint64_t blocks) {
    JpegBitWriter writer;
    for (std::uint64_t covered = 0; covered < blocks; covered += 32767)
        writer.Put(0x3FFF, 15);  // the code "0", then 14 ones
    return writer.Finish();
}

// `scans` AC scans over the components of a progressive Huffman-coded
// frame, each of them valid and decoding to nothing but grey, behind
// `paddingBytes` of comment segments (which make the file look large
// enough for a picture of its size).
Bytes HuffmanScanBomb(std::uint32_t side, int components, int scans, std::size_t paddingBytes) {
    Bytes jpeg = JpegFrame(0xC2, side, side, components);
    for (std::size_t padded = 0; padded < paddingBytes; padded += 65533)
        PutJpegSegment(jpeg, 0xFE, Bytes(65533, 0));
    Append(jpeg, EobRunTable());
    const std::uint64_t blocks = std::uint64_t{(side + 7) / 8} * ((side + 7) / 8);
    const Bytes data = EobRunScanData(blocks);
    for (int scan = 0; scan < scans; ++scan) {
        Append(jpeg, AcScanHeader(static_cast<std::uint8_t>(1 + scan % components)));
        Append(jpeg, data);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// Arithmetic-coded, progressive: every scan holds `data` (none, or a byte
// that is not zero), which the decoder runs out of at once, then supplies
// zeros for the rest of the picture.
Bytes ArithmeticScanBomb(std::uint32_t side, int scans, const Bytes& data) {
    Bytes jpeg = JpegFrame(0xCA, side, side, 1);
    for (int scan = 0; scan < scans; ++scan) {
        Append(jpeg, AcScanHeader(1));
        Append(jpeg, data);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// A grey picture behind `segments` APP1 segments of 64 KB: an XMP one,
// then Exif ones (all of them without an orientation).
Bytes App1Flood(int segments) {
    const Bytes picture = JpegOf(Picture(16, 16, kGrey), false);
    Bytes flood;
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes payload(xmp.begin(), xmp.end());
    payload.resize(65533, ' ');
    PutJpegSegment(flood, 0xE1, payload);
    const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    payload.assign(exif.begin(), exif.end());
    payload.resize(65533, 0);
    for (int i = 1; i < segments; ++i)
        PutJpegSegment(flood, 0xE1, payload);
    Bytes jpeg(picture.begin(), picture.begin() + 2);
    Append(jpeg, flood);
    jpeg.insert(jpeg.end(), picture.begin() + 2, picture.end());
    return jpeg;
}

std::vector<HostileFile> JpegWorkFiles() {
    const std::string side = std::to_string(kScanBombSide);
    const std::string scans = std::to_string(kBombScans);
    return {
        {"jpeg-scan-bomb-" + scans + "-eob-runs-" + side + ".jpg", HuffmanScanBomb(kScanBombSide, 1, kBombScans, 0),
         Outcome::Refused},
        {"jpeg-scan-bomb-" + scans + "-arithmetic-" + side + ".jpg",
         ArithmeticScanBomb(kScanBombSide, kBombScans, {0x5A}), Outcome::Refused},
        {"jpeg-scan-bomb-" + scans + "-arithmetic-no-data-" + side + ".jpg",
         JpegWithEmptyScans(0xCA, kScanBombSide, kBombScans), Outcome::Refused},
        // 967 MB of coefficients, the most the budget gives, in a file of 17 MB.
        {"jpeg-scan-bomb-" + scans + "-444-padded-13000.jpg", HuffmanScanBomb(13000, 3, kBombScans, 16u << 20),
         Outcome::Refused},
        // Sequential, arithmetic-coded, and nothing after the scan's header: 96 bytes.
        {"jpeg-arithmetic-no-data-256x256.jpg", JpegWithEmptyScans(0xC9, 256), Outcome::Refused},
        {"jpeg-app1-flood.jpg", App1Flood(512), Outcome::Converted, kGrey},
    };
}

// ---- GIF ----

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib takes a count other than `length` as a failed write.
    return length;
}

struct GifWriter {
    Bytes out;
    GifFileType* gif = nullptr;
    // `out` is passed as the user data that WriteToBytes appends to, so the writer must not be
    // copied or moved while the file is open. If opening fails nothing needs closing, and the
    // destructor does not run.
    GifWriter() {
        int error = 0;
        gif = EGifOpen(&out, WriteToBytes, &error);
        if (!gif)
            throw std::runtime_error("EGifOpen failed");
    }
    // Releases the giflib handle when an exception leaves before Close is reached.
    ~GifWriter() {
        if (gif)
            EGifCloseFile(gif, nullptr);
    }
    Bytes Close() {
        // Closing writes the trailer byte, so the bytes are complete only afterwards. Clearing the
        // pointer next keeps the destructor from closing the same handle twice.
        EGifCloseFile(gif, nullptr);
        gif = nullptr;
        return out;
    }
};

ColorMapObject* ColourMap(const std::vector<Rgb>& colours) {
    // GIF colour tables have a power-of-two size, at least 2 here. Three colours give a table of
    // 4, with the spare entry left black. The caller owns the returned map and frees it.
    int size = 2;
    while (size < static_cast<int>(colours.size()))
        size *= 2;
    std::vector<GifColorType> entries(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i)
        entries[i] = {colours[i].red, colours[i].green, colours[i].blue};
    return GifMakeMapObject(size, entries.data());
}

// Where the first image descriptor sits in a file GifOf wrote.
std::size_t GifImageDescriptor(const Bytes& gif) {
    // The fixed part is 13 bytes: a 6-byte signature and the 7-byte screen descriptor, whose flags
    // are at offset 10. The low three bits n mean 2^(n+1) colours of three bytes, so a two-colour
    // table takes 6 bytes and the descriptor sits at 19. This holds only while no extension stands
    // before the image.
    const std::uint8_t packed = gif.at(10);
    return 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u);
}

// An interlaced frame of index 0 over the whole screen: giflib's LZW
// packs each run into ever longer codes.
Bytes GifLzwBomb(std::int32_t side) {
    GifWriter writer;
    ColorMapObject* map = ColourMap({kTeal, kBlack});
    EGifPutScreenDesc(writer.gif, side, side, 8, 0, map);
    EGifPutImageDesc(writer.gif, 0, 0, side, side, true, nullptr);
    // Can be freed already, because giflib keeps its own copy of the map.
    GifFreeMapObject(map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(side), 0);
    // All rows are identical, so the order in which an interlaced frame stores them makes no
    // difference here.
    for (std::int32_t y = 0; y < side; ++y)
        EGifPutLine(writer.gif, line.data(), side);
    return writer.Close();
}

Bytes GifExtensionFlood(int blocks) {
    Bytes gif = GifOf(Picture(4, 4, kTeal), 4, 4, 0, 0, kTeal, false);
    // Introducer and label of a comment extension. Its sub-blocks follow, each a length byte of 1
    // and one character, and a zero length ends them; 200000 blocks come to 400003 bytes in all.
    Bytes comment = {0x21, 0xFE};
    for (int i = 0; i < blocks; ++i)
        comment.insert(comment.end(), {1, 'x'});
    comment.push_back(0);
    // Placed before the image, so a reader has to pass every sub-block before it reaches a pixel.
    gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(GifImageDescriptor(gif)), comment.begin(), comment.end());
    return gif;
}

Bytes GifFrameClaim(std::uint32_t side) {
    Bytes gif = GifOf(Picture(4, 4, kTeal), 4, 4, 0, 0, kTeal, false);
    // Screen width and height, low byte first: 13000 is 0x32C8, stored as C8 32. The fields have
    // 16 bits, so higher bits of `side` are dropped.
    gif[6] = gif[8] = static_cast<std::uint8_t>(side);
    gif[7] = gif[9] = static_cast<std::uint8_t>(side >> 8);
    const std::size_t image = GifImageDescriptor(gif);
    // Within the descriptor, width follows the separator byte and two 16-bit positions. It is
    // changed along with the screen so that the frame still fits it exactly; the LZW data remains
    // that of 4 x 4 pixels.
    gif.at(image + 5) = gif[6];
    gif.at(image + 6) = gif[7];
    gif.at(image + 7) = gif[6];
    gif.at(image + 8) = gif[7];
    return gif;
}

// ---- BMP ----

Bytes BmpClaim(std::int32_t side) {
    Bytes bmp = test_support::EncodeBmp24(Picture(4, 4, kTeal));
    // Width and height in the BMP info header. The pixel data keeps its 4 x 4 size, so the claim
    // is far larger than what follows.
    SetLe32(bmp, 18, static_cast<std::uint32_t>(side));
    SetLe32(bmp, 22, static_cast<std::uint32_t>(side));
    return bmp;
}

// Every row runs of index 1 across the whole width, bottom-up as RLE is.
Bytes BmpRleBomb(std::int32_t side) {
    Bytes row;
    // A run length is one byte, so a row is split into runs of at most 255. A side of 13000 takes
    // 51 pairs: 50 of 255 and a last one of 250.
    for (std::int32_t left = side; left > 0; left -= 255)
        row.insert(row.end(), {static_cast<std::uint8_t>(std::min(left, 255)), 1});
    Bytes codes;
    for (std::int32_t y = 0; y < side; ++y) {
        Append(codes, row);
        // A zero count introduces an escape: 0 ends the line and 1 ends the bitmap, which only the
        // final row uses.
        codes.insert(codes.end(), {0, static_cast<std::uint8_t>(y + 1 == side ? 1 : 0)});
    }
    return test_support::WrapBmpRle(side, side, 8, {kBlack, kTeal}, codes);
}

// Deltas skipping the whole picture: nothing stored, all black.
Bytes BmpRleDeltaBomb(std::int32_t side) {
    Bytes codes;
    // Each escape moves 0 pixels right and 255 rows up the picture. For 13000 rows that is 51
    // moves, 13005 rows in total, so the last one goes slightly past the edge.
    for (std::int32_t y = 0; y < side; y += 255)
        codes.insert(codes.end(), {0, 2, 0, 255});
    codes.insert(codes.end(), {0, 1});
    // Both palette entries are teal, so a decoder that fills skipped pixels from the palette gives
    // a different colour from the black that CraftedFiles lists.
    return test_support::WrapBmpRle(side, side, 8, {kTeal, kTeal}, codes);
}

// ---- TIFF ----

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> values;
};

// Little-endian, one directory, the values that do not fit an entry after
// it, then `data`. Offsets into the data are given relative to its start in
// entries whose tag is in `dataOffsetTags`.
Bytes TiffFile(std::vector<TiffEntry> entries, const Bytes& data, std::uint16_t dataOffsetTag) {
    // TIFF wants directory entries in ascending tag order. Sorting here lets callers append them
    // in any order.
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // A two-byte entry count, 12 bytes an entry and a four-byte link to the next directory. Nine
    // entries make 114 bytes, so with no extra values the data starts at 8 + 114 = 122.
    const std::uint32_t directoryBytes = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::uint32_t extraBytes = 0;
    // The overflow values are measured before anything is written, because the data offsets depend
    // on their total size. The four-byte limit must agree with the one used when the entries are
    // written below.
    for (const TiffEntry& e : entries) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(e.values.size()) * (e.type == 3 ? 2 : 4);
        if (bytes > 4)
            extraBytes += bytes;
    }
    const std::uint32_t dataStart = 8 + directoryBytes + extraBytes;
    Bytes out = {'I', 'I', 42, 0};
    PutLe32(out, 8);
    Bytes extra;
    PutLe16(out, static_cast<std::uint32_t>(entries.size()));
    for (TiffEntry& e : entries) {
        // Turns offsets relative to the data into file offsets. This has to happen before the
        // values are serialised.
        if (e.tag == dataOffsetTag)
            for (std::uint32_t& v : e.values)
                v += dataStart;
        PutLe16(out, e.tag);
        PutLe16(out, e.type);
        PutLe32(out, static_cast<std::uint32_t>(e.values.size()));
        Bytes values;
        for (std::uint32_t v : e.values)
            e.type == 3 ? PutLe16(values, v) : PutLe32(values, v);
        // Values of up to four bytes sit in the entry itself, padded with zeros. Three SHORTs take
        // 6 bytes, so the entry holds an offset into the extra block instead.
        if (values.size() <= 4) {
            values.resize(4, 0);
            Append(out, values);
        } else {
            PutLe32(out, 8 + directoryBytes + static_cast<std::uint32_t>(extra.size()));
            Append(extra, values);
        }
    }
    // A zero link marks this as the last directory.
    PutLe32(out, 0);
    Append(out, extra);
    Append(out, data);
    return out;
}

std::vector<TiffEntry> TiffRgbEntries(std::uint32_t width, std::uint32_t height) {
    // Uncompressed, interleaved RGB with 8 bits a sample. The entries that locate the pixels are
    // missing on purpose: the caller adds either the strip or the tile set.
    return {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8, 8, 8}}, {259, 3, {1}},
            {262, 3, {2}},     {277, 3, {3}},      {284, 3, {1}}};
}

Bytes TiffStripClaim(std::uint32_t side) {
    // A single strip spans all rows, and its byte count agrees with the claimed dimensions:
    // 169000000 for a side of 13000. Only 64 bytes of data are stored.
    std::vector<TiffEntry> entries = {{256, 4, {side}}, {257, 4, {side}}, {258, 3, {8}}, {259, 3, {1}},
                                      {262, 3, {1}},    {273, 4, {0}},    {277, 3, {1}}, {278, 4, {side}},
                                      {279, 4, {side * side}}};
    return TiffFile(entries, Bytes(64, 0), 273);
}

Bytes TiffTileClaim(std::uint32_t side, std::uint32_t tile) {
    std::vector<TiffEntry> entries = TiffRgbEntries(side, side);
    // Tiles are counted rounding up in both directions: 13000 over 8192 gives 2 x 2, so 4 entries.
    // All of them point at the same 64 stored bytes.
    const std::uint32_t tiles = ((side + tile - 1) / tile) * ((side + tile - 1) / tile);
    entries.push_back({322, 4, {tile}});
    entries.push_back({323, 4, {tile}});
    entries.push_back({324, 4, std::vector<std::uint32_t>(tiles, 0)});
    entries.push_back({325, 4, std::vector<std::uint32_t>(tiles, tile * tile * 3)});
    return TiffFile(entries, Bytes(64, 0), 324);
}

// A header of width x height pixels of `samples` samples of `bits` bits,
// one strip (per plane, with `planar`) over 16 bytes.
Bytes TiffSampleClaim(std::uint32_t width, std::uint32_t height, std::uint32_t samples, std::uint32_t bits,
                      bool planar) {
    // The strip's byte count matches the 16 stored bytes, so the excess lies in the dimensions,
    // sample count or bit depth. One bits-per-sample value and one strip entry are written however
    // many samples are claimed, which keeps the file small.
    std::vector<TiffEntry> entries = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {bits}},
                                      {259, 3, {1}},     {262, 3, {1}},      {273, 4, {0}},
                                      {277, 3, {samples}}, {278, 4, {height}}, {279, 4, {16}}};
    if (planar)
        entries.push_back({284, 3, {2}});
    return TiffFile(entries, Bytes(16, 0), 273);
}

// 8-bit grey in one deflate strip per plane: `level` everywhere, or, when
// `cut`, only the first kilobyte of the stream.
Bytes TiffDeflate(std::uint32_t width, std::uint32_t height, std::uint32_t samples, bool planar, std::uint8_t level,
                  bool cut) {
    const std::size_t planes = planar ? samples : 1;
    // The size is worked out in 64 bits. A planar strip holds one sample a pixel, an interleaved
    // one all of them.
    Bytes packed = DeflatedPattern({}, {level}, std::uint64_t{width} * height * (planar ? 1 : samples));
    // Cut before the byte counts are taken, so the directory describes the stored data correctly
    // and only the zlib stream ends early.
    if (cut)
        packed.resize(std::min<std::size_t>(packed.size(), 1024));
    Bytes data;
    std::vector<std::uint32_t> offsets, counts;
    // Each plane gets its own copy of the same stream, one behind the other, since every sample
    // has the same level.
    for (std::size_t plane = 0; plane < planes; ++plane) {
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        counts.push_back(static_cast<std::uint32_t>(packed.size()));
        Append(data, packed);
    }
    std::vector<TiffEntry> entries = {{256, 4, {width}},   {257, 4, {height}},
                                      {258, 3, std::vector<std::uint32_t>(samples, 8)},
                                      {259, 3, {8}},       {262, 3, {samples >= 3 ? 2u : 1u}},
                                      {273, 4, offsets},   {277, 3, {samples}},
                                      {278, 4, {height}},  {279, 4, counts}};
    if (planar)
        entries.push_back({284, 3, {2}});
    return TiffFile(entries, data, 273);
}

}  // namespace

Bytes PngOf(const Picture& picture, bool interlaced) {
    PngWriter writer(picture.Width(), picture.Height(), PNG_COLOR_TYPE_RGB, interlaced);
    // Padding inside Rgb would shift every pixel after the first, since libpng reads the row as
    // packed bytes.
    static_assert(sizeof(Rgb) == 3, "rows are written straight from Rgb pixels");
    return writer.Write(picture.Height(), [&](std::int32_t y) {
        return reinterpret_cast<png_bytep>(const_cast<Rgb*>(picture.Row(y)));
    });
}

Bytes JpegOf(const Picture& picture, bool progressive) {
    return test_support::EncodeJpeg(picture, 95, false, progressive);
}

Bytes GifOf(const Picture& frame, std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t left,
            std::int32_t top, Rgb background, bool interlaced) {
    std::vector<Rgb> colours = test_support::ColoursOf({frame});
    // The background needs an index even if the frame never uses it. A frame of 256 other colours
    // therefore ends up with 257 and is rejected below.
    if (std::find(colours.begin(), colours.end(), background) == colours.end())
        colours.push_back(background);
    if (colours.size() > 256)
        throw std::invalid_argument("more than 256 colours");
    const auto indexOf = [&](Rgb c) {
        // The result fits a byte because the table has at most 256 entries.
        return static_cast<GifPixelType>(std::find(colours.begin(), colours.end(), c) - colours.begin());
    };
    GifWriter writer;
    ColorMapObject* map = ColourMap(colours);
    EGifPutScreenDesc(writer.gif, screenWidth, screenHeight, 8, indexOf(background), map);
    EGifPutImageDesc(writer.gif, left, top, frame.Width(), frame.Height(), interlaced, nullptr);
    GifFreeMapObject(map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width()));
    // The interlace flag only marks the descriptor; giflib writes lines in the order it receives
    // them. Rows must therefore be supplied in stored order, or the decoded picture would come out
    // shuffled.
    for (const std::int32_t y : test_support::GifStoredRows(frame.Height(), interlaced)) {
        for (std::int32_t x = 0; x < frame.Width(); ++x)
            line[static_cast<std::size_t>(x)] = indexOf(frame.PixelAt(x, y));
        EGifPutLine(writer.gif, line.data(), frame.Width());
    }
    return writer.Close();
}

Bytes TiffOf(const Picture& picture, bool tiled) {
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());
    std::vector<TiffEntry> entries = TiffRgbEntries(width, height);
    Bytes data;
    if (!tiled) {
        constexpr std::uint32_t kRowsPerStrip = 4;
        std::vector<std::uint32_t> offsets, counts;
        // The last strip may be shorter: 10 rows give strips of 4, 4 and 2. Its byte count is
        // taken from what was actually appended, not from the nominal strip height.
        for (std::uint32_t top = 0; top < height; top += kRowsPerStrip) {
            offsets.push_back(static_cast<std::uint32_t>(data.size()));
            for (std::uint32_t y = top; y < std::min(height, top + kRowsPerStrip); ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const Rgb p = picture.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                    data.insert(data.end(), {p.red, p.green, p.blue});
                }
            counts.push_back(static_cast<std::uint32_t>(data.size()) - offsets.back());
        }
        entries.push_back({273, 4, offsets});
        entries.push_back({278, 4, {kRowsPerStrip}});
        entries.push_back({279, 4, counts});
        return TiffFile(entries, data, 273);
    }
    constexpr std::uint32_t kTile = 16;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t top = 0; top < height; top += kTile)
        for (std::uint32_t left = 0; left < width; left += kTile) {
            offsets.push_back(static_cast<std::uint32_t>(data.size()));
            // Tiles have full size even at the right and bottom edges, so the loops run past the
            // picture and fill with a default pixel. A width of 20 needs two tiles across, the
            // second with 4 real columns, and each tile is 768 bytes.
            for (std::uint32_t y = top; y < top + kTile; ++y)
                for (std::uint32_t x = left; x < left + kTile; ++x) {
                    const Rgb p = x < width && y < height
                                      ? picture.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))
                                      : Rgb{};
                    data.insert(data.end(), {p.red, p.green, p.blue});
                }
            counts.push_back(kTile * kTile * 3);
        }
    entries.push_back({322, 4, {kTile}});
    entries.push_back({323, 4, {kTile}});
    entries.push_back({324, 4, offsets});
    entries.push_back({325, 4, counts});
    return TiffFile(entries, data, 324);
}

namespace {

// ---- Icons, animated cursors, PNM (the platform's formats) ----

// An icon of one entry per image: PNG files, or BMP info headers and pixels.
Bytes IconOf(const std::vector<std::pair<std::int32_t, Bytes>>& sidesAndImages) {
    Bytes file;
    PutLe16(file, 0);
    PutLe16(file, 1);
    PutLe16(file, static_cast<std::uint32_t>(sidesAndImages.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sidesAndImages.size());
    for (const auto& [side, image] : sidesAndImages) {
        const auto stored = static_cast<std::uint8_t>(side == 256 ? 0 : side);
        file.insert(file.end(), {stored, stored, 0, 0});
        PutLe16(file, 1);
        // A BMP image's own bits a pixel; 32 for a PNG.
        PutLe16(file, image.size() > 16 && image[1] != 'P' ? image[14] : 32u);
        PutLe32(file, static_cast<std::uint32_t>(image.size()));
        PutLe32(file, offset);
        offset += static_cast<std::uint32_t>(image.size());
    }
    for (const auto& entry : sidesAndImages)
        Append(file, entry.second);
    return file;
}

// A side x side BMP image as icons store it: the info header of twice the
// height, the pixels, all `colour`, and the 1-bit mask, every row padded to
// 4 bytes. Of 32 bits a pixel, or of 1 with a palette of black and `colour`
// (GdkPixbuf shows a 1-bit icon black and white whatever its palette).
Bytes IconBmpImage(std::int32_t side, Rgb colour, int bits) {
    const auto rowBytes = [&](int bitsPerPixel) {
        return (static_cast<std::uint32_t>(side) * static_cast<std::uint32_t>(bitsPerPixel) + 31) / 32 * 4;
    };
    Bytes image;
    PutLe32(image, 40);
    PutLe32(image, static_cast<std::uint32_t>(side));
    PutLe32(image, static_cast<std::uint32_t>(side) * 2);
    PutLe16(image, 1);
    PutLe16(image, static_cast<std::uint32_t>(bits));
    for (int i = 0; i < 6; ++i)
        PutLe32(image, 0);
    if (bits == 1) {
        image.insert(image.end(), {0, 0, 0, 0, colour.blue, colour.green, colour.red, 0});
        image.insert(image.end(), rowBytes(1) * static_cast<std::uint32_t>(side), 0xFF);
    } else {
        for (std::int64_t i = 0; i < std::int64_t{side} * side; ++i)
            image.insert(image.end(), {colour.blue, colour.green, colour.red, 255});
    }
    image.insert(image.end(), rowBytes(1) * static_cast<std::uint32_t>(side), 0);
    return image;
}

void AppendRiffChunk(Bytes& to, const char* id, const Bytes& data) {
    to.insert(to.end(), id, id + 4);
    PutLe32(to, static_cast<std::uint32_t>(data.size()));
    Append(to, data);
    if (data.size() % 2)
        to.push_back(0);
}

// An animated cursor of these frames (each an ICO file), shown in order.
Bytes AniOf(const std::vector<Bytes>& frames) {
    Bytes header;
    for (const std::uint32_t field : {36u, static_cast<std::uint32_t>(frames.size()),
                                      static_cast<std::uint32_t>(frames.size()), 0u, 0u, 0u, 0u, 6u, 1u})
        PutLe32(header, field);
    Bytes list = {'f', 'r', 'a', 'm'};
    for (const Bytes& frame : frames)
        AppendRiffChunk(list, "icon", frame);
    Bytes body = {'A', 'C', 'O', 'N'};
    AppendRiffChunk(body, "anih", header);
    AppendRiffChunk(body, "LIST", list);
    Bytes file;
    AppendRiffChunk(file, "RIFF", body);
    return file;
}

// 1023 frames of a white 256 x 256 icon, each 16 KB in the file and 256 KB decoded.
Bytes AniFrameFlood() {
    return AniOf(std::vector<Bytes>(1023, IconOf({{256, IconBmpImage(256, {255, 255, 255}, 1)}})));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A binary PPM of one colour, cut to an eighth of its pixels.
Bytes PpmCutToAnEighth(std::int32_t width, std::int32_t height, Rgb colour) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes file(header.begin(), header.end());
    for (std::int64_t i = 0; i < std::int64_t{width} * height / 8; ++i)
        file.insert(file.end(), {colour.red, colour.green, colour.blue});
    return file;
}

}  // namespace

std::vector<HostileFile> PlatformFiles() {
    const Rgb red{200, 30, 60};
    // Frames after the first that no decoder could read: only the first is decoded.
    Bytes damagedLaterFrames = AniOf({IconOf({{32, IconBmpImage(32, red, 32)}}), Bytes(40, 0xEE), Bytes(40, 0xEE)});
    return {
        {"ani-1023-frames.ani", AniFrameFlood(), Outcome::Converted, {255, 255, 255}},
        {"ani-damaged-later-frames.ani", damagedLaterFrames, Outcome::Converted, red},
        {"ani-png-frame-then-damaged.ani", AniOf({IconOf({{48, PngOf(Picture(48, 48, red), false)}}), Bytes(40, 0xEE)}),
         Outcome::Converted, red},
        {"ppm-cut-to-an-eighth.ppm", PpmCutToAnEighth(640, 480, red), Outcome::Refused},
        // The text forms, whose samples are counted: a bitmap's bits need no space between them.
        {"pgm-text-cut.pgm", Text("P2\n3 2\n255\n10 20 30\n# the last row is gone\n"), Outcome::Refused},
        {"pbm-text-cut.pbm", Text("P1\n4 2\n0101101\n"), Outcome::Refused},
    };
}

namespace {

// `frames` frames of index 0 over the whole side x side screen, each
// disposed of by "restore to previous": --frames holds the canvas and a
// copy of all of it.
Bytes GifRestoreFrames(std::int32_t side, int frames) {
    GifWriter writer;
    EGifSetGifVersion(writer.gif, true);
    ColorMapObject* map = ColourMap({kTeal, kBlack});
    EGifPutScreenDesc(writer.gif, side, side, 8, 0, map);
    GifFreeMapObject(map);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_PREVIOUS;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    control.DelayTime = 10;
    GifByteType extension[4];
    std::vector<GifPixelType> line(static_cast<std::size_t>(side), 0);
    for (int frame = 0; frame < frames; ++frame) {
        EGifPutExtension(writer.gif, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<int>(EGifGCBToExtension(&control, extension)), extension);
        EGifPutImageDesc(writer.gif, 0, 0, side, side, false, nullptr);
        for (std::int32_t y = 0; y < side; ++y)
            EGifPutLine(writer.gif, line.data(), side);
    }
    return writer.Close();
}

}  // namespace

std::vector<HostileFile> AnimationFiles() {
    return {
        {"frames-restore-previous-15x13000x13000.gif", GifRestoreFrames(kBombSide, 15), Outcome::Either, kTeal, true},
        {"frames-small-frame-on-13000x13000.gif",
         GifOf(Picture(16, 16, kTeal), kBombSide, kBombSide, 100, 100, kTeal, false), Outcome::Either, kTeal, true},
    };
}

Bytes JpegWithEmptyScans(std::uint8_t frameMarker, std::uint32_t side, int scans, std::uint32_t restartBlocks) {
    Bytes jpeg = JpegFrame(frameMarker, side, side, 1);
    const bool progressive = frameMarker == 0xC2 || frameMarker == 0xCA;
    if (frameMarker == 0xC2)
        Append(jpeg, EobRunTable());  // libjpeg has tables of its own for sequential scans only
    Bytes restarts;
    if (restartBlocks != 0) {
        Bytes interval;
        PutBe16(interval, restartBlocks);
        PutJpegSegment(jpeg, 0xDD, interval);
        const std::uint64_t blocks = std::uint64_t{(side + 7) / 8} * ((side + 7) / 8);
        for (std::uint64_t i = 1; i * restartBlocks < blocks; ++i)
            restarts.insert(restarts.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)});
    }
    for (int scan = 0; scan < (progressive ? scans : 1); ++scan) {
        if (progressive)
            Append(jpeg, AcScanHeader(1));
        else
            PutJpegSegment(jpeg, 0xDA, {1, 1, 0x00, 0, 63, 0});
        Append(jpeg, restarts);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

namespace {

// The picture as an icon's 24-bit BMP image: the BMP file without its file
// header, the height doubled, an empty mask after the pixels.
Bytes IconBmpOf(const Picture& picture) {
    const Bytes bmp = test_support::EncodeBmp24(picture);
    Bytes image(bmp.begin() + 14, bmp.end());
    SetLe32(image, 8, static_cast<std::uint32_t>(picture.Height()) * 2);
    image.insert(image.end(), (static_cast<std::size_t>(picture.Width()) + 31) / 32 * 4 * picture.Height(), 0);
    return image;
}

// An icon as Pillow writes one: a PNG image of each size, smallest first.
Bytes PngIcon(const Picture& picture) {
    return IconOf({{8, PngOf(Picture(8, 8), false)}, {picture.Width(), PngOf(picture, false)}});
}

}  // namespace

// ---- PNG: chunks and damage that once sent the bombs through libpng --------
//
// acTL, eXIf and iCCP were the fast PNG path's to leave to libpng, and a wrong
// checksum made it hand the file over after its last row: each bomb was
// then decoded by libpng's row calls, or twice.

namespace {
namespace png_bombs {

std::uint32_t GetBe32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// Chunk offsets, from the first chunk after the signature.
std::vector<std::size_t> ChunkOffsets(const Bytes& png) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + GetBe32(png, at))
        offsets.push_back(at);
    return offsets;
}

std::string TypeAt(const Bytes& png, std::size_t at) {
    return std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8));
}

void FixCrcAt(Bytes& png, std::size_t at) {
    const std::uint32_t length = GetBe32(png, at);
    const uLong crc = crc32(0, png.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i)
        png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// `chunks` between IHDR and the first IDAT.
Bytes WithChunksAfterHeader(const Bytes& png, const Bytes& chunks) {
    const std::size_t afterHeader = 8 + 25;
    Bytes out(png.begin(), png.begin() + afterHeader);
    Append(out, chunks);
    out.insert(out.end(), png.begin() + afterHeader, png.end());
    return out;
}

std::size_t LastIdat(const Bytes& png) {
    std::size_t last = 0;
    for (const std::size_t at : ChunkOffsets(png))
        if (TypeAt(png, at) == "IDAT")
            last = at;
    return last;
}

// The Adler-32's last byte changed, the chunk's CRC right.
Bytes WithWrongAdler(Bytes png) {
    const std::size_t idat = LastIdat(png);
    png[idat + 8 + GetBe32(png, idat) - 1] ^= 0x01;
    FixCrcAt(png, idat);
    return png;
}

Bytes WithWrongIdatCrc(Bytes png) {
    const std::size_t idat = LastIdat(png);
    png[idat + 8 + GetBe32(png, idat) + 3] ^= 0x01;
    return png;
}

// An APNG of one frame: the default image is the IDAT.
Bytes AnimationControl(std::uint32_t width, std::uint32_t height) {
    Bytes control, frame;
    PutBe32(control, 1);
    PutBe32(control, 0);
    for (const std::uint32_t field : {0u, width, height, 0u, 0u})
        PutBe32(frame, field);
    frame.insert(frame.end(), {0, 1, 0, 1, 0, 0});
    Bytes chunks = PngChunk("acTL", control);
    Append(chunks, PngChunk("fcTL", frame));
    return chunks;
}

// Big-endian Exif data of one entry, the orientation: 6, turned right.
Bytes ExifTurnedRight() {
    return PngChunk("eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0});
}

// An RGB ICC profile of its header alone (no tags), `bytes` long as its
// header says (the rest zeros), deflated into an iCCP: sound enough for
// libpng to hold it (Little CMS then finds nothing to convert with, and the
// stored colours are kept). `intent` is the header's rendering intent;
// `cut` leaves the stream's second half out.
Bytes HeaderOnlyProfileChunk(std::uint32_t bytes = 132, std::uint32_t intent = 0, bool cut = false) {
    Bytes profile;
    PutBe32(profile, bytes);
    profile.resize(8, 0);
    PutBe32(profile, 0x02100000);  // version 2.1
    profile.insert(profile.end(), {'m', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'X', 'Y', 'Z', ' '});
    profile.resize(36, 0);
    profile.insert(profile.end(), {'a', 'c', 's', 'p'});
    profile.resize(64, 0);
    PutBe32(profile, intent);
    for (const std::uint32_t d50 : {0x0000F6D6u, 0x00010000u, 0x0000D32Du})
        PutBe32(profile, d50);
    profile.resize(bytes, 0);  // no tags
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    // A long name: libpng calls an iCCP of fewer than 92 bytes too short.
    Bytes data(79, 'g');
    data.insert(data.end(), {0, 0});
    Bytes deflated(size);
    compress2(deflated.data(), &size, profile.data(), static_cast<uLong>(profile.size()), 9);
    if (cut)
        size /= 2;
    data.insert(data.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
    return PngChunk("iCCP", data);
}

// The colour chunks libpng once judged by reading the whole file: a damaged
// profile, a second one, one beside an sRGB chunk, and one of the length and
// intent of an sRGB profile libpng knows.
std::vector<std::pair<const char*, Bytes>> ProfileChunkCases() {
    const Bytes sound = HeaderOnlyProfileChunk();
    Bytes two = sound, srgb = PngChunk("sRGB", {0});
    Append(two, sound);
    Append(srgb, sound);
    return {{"iccp", sound},
            {"iccp-cut", HeaderOnlyProfileChunk(132, 0, true)},
            {"iccp-twice", two},
            {"srgb-iccp", srgb},
            {"iccp-known-srgb-length", HeaderOnlyProfileChunk(3024, 1)}};
}

// A 16-bit RGBA Adam7 picture of zeros (black), each row unfiltered: the
// data of the seven passes as one stream.
Bytes Rgba16Adam7Zeros(std::int32_t side) {
    std::uint64_t bytes = 0;
    for (const zelvane::Adam7Pass& pass : zelvane::kAdam7Passes) {
        const std::int32_t width = zelvane::Adam7PassSide(side, pass.x0, pass.dx);
        const std::int32_t height = zelvane::Adam7PassSide(side, pass.y0, pass.dy);
        if (width > 0)
            bytes += static_cast<std::uint64_t>(height) * (1 + 8 * static_cast<std::uint64_t>(width));
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, static_cast<std::uint32_t>(side));
    PutBe32(header, static_cast<std::uint32_t>(side));
    header.insert(header.end(), {16, 6, 0, 0, 1});
    Append(png, PngChunk("IHDR", header));
    Append(png, PngChunk("IDAT", DeflatedPattern({}, {0}, bytes)));
    Append(png, PngChunk("IEND", {}));
    return png;
}

void AppendFiles(std::vector<HostileFile>& files) {
    const std::uint32_t column = 178956970;
    const Bytes bomb = PngDeflateBomb(1, column);
    files.push_back({"png-bomb-1x178956970-actl.png", WithChunksAfterHeader(bomb, AnimationControl(1, column)),
                     Outcome::Either, kGrey, true});
    files.push_back({"png-bomb-1x178956970-exif.png", WithChunksAfterHeader(bomb, ExifTurnedRight()),
                     Outcome::Either, kGrey, true});
    for (const auto& [name, chunks] : ProfileChunkCases())
        files.push_back({std::string("png-bomb-1x178956970-") + name + ".png", WithChunksAfterHeader(bomb, chunks),
                         Outcome::Either, kGrey, true});
    files.push_back({"png-bomb-1x178956970-bad-adler.png", WithWrongAdler(bomb), Outcome::Refused, {}, true});
    files.push_back({"png-bomb-1x178956970-bad-crc.png", WithWrongIdatCrc(bomb), Outcome::Refused, {}, true});
    const Bytes adam7 = Rgba16Adam7Zeros(8000);
    files.push_back({"png-bomb-rgba16-adam7-8000.png", adam7, Outcome::Either, kBlack});
    files.push_back({"png-bomb-rgba16-adam7-8000-actl.png", WithChunksAfterHeader(adam7, AnimationControl(8000, 8000)),
                     Outcome::Either, kBlack});
}

}  // namespace png_bombs
}  // namespace

std::vector<HostileFile> CraftedFiles() {
    const Picture small(16, 16, kTeal);
    std::vector<HostileFile> files = {
        {"png-claim-10000x10000.png", PngClaim(10000, 10000, 100), Outcome::Refused},
        {"png-claim-100000x100000.png", PngClaim(100000, 100000, 100), Outcome::Refused},
        {"png-deflate-bomb.png", PngGreyZeros(kBombSide, false), Outcome::Either, kBlack},
        {"png-deflate-bomb-interlaced.png", PngGreyZeros(kBombSide, true), Outcome::Either, kBlack},
        {"png-text-flood.png", PngTextFlood(20000), Outcome::Either, kBlack},
        // Deflate bombs at the pixel limit: one row, one column.
        {"png-deflate-bomb-178956970x1.png", PngDeflateBomb(178956970, 1), Outcome::Either, kGrey, true},
        {"png-deflate-bomb-1x178956970.png", PngDeflateBomb(1, 178956970), Outcome::Either, kGrey, true},
        {"jpeg-claim-10000x10000.jpg", WithJpegSize(JpegOf(small, false), 10000, 10000), Outcome::Refused},
        {"jpeg-progressive-claim-8000x8000.jpg", WithJpegSize(JpegOf(small, true), 8000, 8000), Outcome::Refused},
        {"jpeg-progressive-claim-13000x13000.jpg", WithJpegSize(JpegOf(small, true), 13000, 13000),
         Outcome::Refused},
        {"jpeg-scan-flood.jpg", JpegScanFlood(1500), Outcome::Refused},
        {"gif-frame-claim-13000x13000.gif", GifFrameClaim(13000), Outcome::Refused},
        {"gif-small-frame-on-huge-screen.gif", GifOf(small, kBombSide, kBombSide, 100, 100, kTeal, true),
         Outcome::Either, kTeal},
        {"gif-lzw-bomb-interlaced.gif", GifLzwBomb(kBombSide), Outcome::Either, kTeal},
        {"gif-extension-flood.gif", GifExtensionFlood(200000), Outcome::Either, kTeal},
        {"bmp-claim-13000x13000.bmp", BmpClaim(kBombSide), Outcome::Refused},
        // An icon of PNG images and an animated cursor of them: the same in every program.
        {"ico-png-images.ico", PngIcon(small), Outcome::Converted, kTeal},
        {"ani-png-frames.ani", AniOf({PngIcon(small), PngIcon(small)}), Outcome::Converted, kTeal},
        // Of several sizes the largest is shown, then the deepest.
        {"ico-bmp-sizes.ico",
         IconOf({{8, IconBmpImage(8, kBlack, 32)}, {16, IconBmpImage(16, kBlack, 1)}, {16, IconBmpImage(16, kTeal, 32)},
                 {12, IconBmpImage(12, kBlack, 32)}}),
         Outcome::Converted, kTeal},
        {"bmp-rle8-bomb.bmp", BmpRleBomb(kBombSide), Outcome::Either, kTeal},
        {"bmp-rle8-delta-bomb.bmp", BmpRleDeltaBomb(kBombSide), Outcome::Either, kBlack},
        {"tiff-strip-claim-13000x13000.tif", TiffStripClaim(kBombSide), Outcome::Refused},
        {"tiff-tile-claim-8192.tif", TiffTileClaim(kBombSide, 8192), Outcome::Refused},
        {"tiff-tile-claim-65536-on-16x16.tif", TiffTileClaim(16, 65536), Outcome::Refused},
        // Rows of 4 GB and 512 MB, planes or not, in files of a few hundred bytes.
        {"tiff-65535-samples-per-pixel.tif", TiffSampleClaim(65535, 900, 65535, 8, false), Outcome::Refused},
        {"tiff-65535-planes.tif", TiffSampleClaim(65535, 900, 65535, 8, true), Outcome::Refused},
        {"tiff-65535-bits-per-sample.tif", TiffSampleClaim(65535, 900, 1, 65535, false), Outcome::Refused},
        {"tiff-16-bit-rgba-claim-13000x13000.tif", TiffSampleClaim(kBombSide, kBombSide, 4, 16, false),
         Outcome::Refused},
        // Strips of 500 MB (a plane each, for the planar one) whose data ends early.
        {"tiff-deflate-strip-claim-13000x13000.tif", TiffDeflate(kBombSide, kBombSide, 3, false, 0, true),
         Outcome::Refused},
        {"tiff-deflate-planes-claim-13000x13000.tif", TiffDeflate(kBombSide, kBombSide, 3, true, 0, true),
         Outcome::Refused},
        // Deflate bombs at the pixel limit: one row, one column.
        {"tiff-deflate-bomb-178956970x1.tif", TiffDeflate(178956970, 1, 1, false, 128, false), Outcome::Either,
         kGrey, true},
        {"tiff-deflate-bomb-1x178956970.tif", TiffDeflate(1, 178956970, 1, false, 128, false), Outcome::Either,
         kGrey, true},
        {"tiff-deflate-bomb-rgb-1x178956970.tif", TiffDeflate(1, 178956970, 3, false, 128, false), Outcome::Either,
         kGrey, true},
    };
    png_bombs::AppendFiles(files);
    for (HostileFile& file : JpegWorkFiles())
        files.push_back(std::move(file));
    return files;
}

std::vector<ValidFile> ValidFiles(const Picture& picture) {
    const Rgb background{200, 30, 60};
    return {
        {"valid.png", PngOf(picture, false)},
        {"valid-interlaced.png", PngOf(picture, true)},
        {"valid.jpg", JpegOf(picture, false)},
        {"valid-progressive.jpg", JpegOf(picture, true)},
        {"valid-arithmetic.jpg", test_support::EncodeJpeg(picture, {95, false, false, true})},
        {"valid-arithmetic-progressive.jpg", test_support::EncodeJpeg(picture, {95, false, true, true})},
        {"valid.gif", GifOf(picture, picture.Width(), picture.Height(), 0, 0, background, false)},
        {"valid-interlaced.gif",
         GifOf(picture, picture.Width() + 9, picture.Height() + 5, 3, 2, background, true)},
        {"valid.bmp", test_support::EncodeBmp24(picture)},
        {"valid-rle8.bmp", test_support::EncodeBmpVariant(picture, {test_support::BmpHeaderKind::Info40, 8,
                                                                    test_support::kBmpRle8})},
        {"valid-png.ico", PngIcon(picture)},
        {"valid-bmp.ico", IconOf({{picture.Width(), IconBmpOf(picture)}})},
        {"valid.tif", TiffOf(picture, false)},
        {"valid-tiled.tif", TiffOf(picture, true)},
        {"valid-lossless.webp", WebpOf(picture, WebpCoding::Lossless)},
        {"valid-lossy.webp", WebpOf(picture, WebpCoding::Lossy)},
        {"valid-animation.webp", WebpAnimationOf(static_cast<std::uint32_t>(picture.Width()) + 4,
                                                 static_cast<std::uint32_t>(picture.Height()) + 2,
                                                 {{WebpOf(picture, WebpCoding::Lossless), 2, 2}})},
    };
}

std::vector<HostileFile> CutCopies(const ValidFile& file) {
    const std::size_t size = file.bytes.size();
    // A GIF's last byte is its trailer, which readers do without.
    const std::size_t last = file.name.size() > 4 && file.name.compare(file.name.size() - 4, 4, ".gif") == 0 ? 2 : 1;
    std::vector<HostileFile> cuts;
    // Three cuts fall at the quarters and one just before the end: 1000 bytes give 250, 500, 750
    // and 999, or 998 for a GIF. The file must be at least `last` bytes long, as the subtraction
    // is unsigned.
    for (const std::size_t at : {size / 4, size / 2, size * 3 / 4, size - last}) {
        // The cut position goes between stem and extension, as in valid-cut-250.png, so the
        // extension survives. A name without a dot would make the second substr throw.
        const std::string stem = file.name.substr(0, file.name.rfind('.'));
        cuts.push_back({stem + "-cut-" + std::to_string(at) + file.name.substr(file.name.rfind('.')),
                        Bytes(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at)),
                        Outcome::Refused});
    }
    return cuts;
}

// ---- TIFF: the cost of blocks and codecs ----
// A picture at the pixel limit in the smallest tiles there are, every tile
// pointing at the same few bytes, costs a codec's set-up per tile; JPEG
// strips of several scans make libjpeg hold a whole strip's coefficients.

namespace {

// side x side RGB pixels in tiles of 16 x 16, every tile the same `tile`
// bytes in `compression` (photometric YCbCr for JPEG, else RGB).
Bytes TiffTileFlood(std::uint32_t side, std::uint16_t compression, const Bytes& tile) {
    std::vector<TiffEntry> entries = TiffRgbEntries(side, side);
    const std::uint32_t tiles = ((side + 15) / 16) * ((side + 15) / 16);
    for (TiffEntry& e : entries) {
        if (e.tag == 259)
            e.values = {compression};
        if (e.tag == 262 && compression == 7)
            e.values = {6};
    }
    if (compression == 7)
        entries.push_back({530, 3, {1, 1}});
    entries.push_back({322, 4, {16}});
    entries.push_back({323, 4, {16}});
    entries.push_back({324, 4, std::vector<std::uint32_t>(tiles, 0)});
    entries.push_back({325, 4, std::vector<std::uint32_t>(tiles, static_cast<std::uint32_t>(tile.size()))});
    return TiffFile(entries, tile, 324);
}

// Grey, which JPEG's YCbCr keeps exactly.
Bytes GreyTile(std::uint16_t compression) {
    const Picture tile(16, 16, kGrey);
    if (compression == 7)
        return test_support::EncodeJpeg(tile, 95, true, false);
    Bytes raw;
    for (int i = 0; i < 16 * 16; ++i)
        raw.insert(raw.end(), {kGrey.red, kGrey.green, kGrey.blue});
    if (compression == 8)
        return DeflatedPattern({}, raw, raw.size());
    return raw;
}

enum class JpegScanLayout { Baseline, Progressive, FirstScanOfOneComponent };

// A baseline JPEG whose first scan names its first component alone, as a
// scan per component does (the data that follows is the interleaved scan's).
Bytes WithFirstScanOfOneComponent(Bytes jpeg) {
    const std::size_t scan = FindMarker(jpeg, 0xDA);
    const std::uint8_t header[] = {0xFF, 0xDA, 0, 8, 1, jpeg[scan + 5], jpeg[scan + 6], 0, 63, 0};
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(scan),
               jpeg.begin() + static_cast<std::ptrdiff_t>(scan + 2 + (jpeg[scan + 2] << 8 | jpeg[scan + 3])));
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(scan), std::begin(header), std::end(header));
    return jpeg;
}

// One strip of width x height YCbCr pixels holding a 16 x 16 JPEG that
// claims that size.
Bytes TiffJpegStripClaim(std::uint32_t width, std::uint32_t height, JpegScanLayout layout) {
    Bytes jpeg = test_support::EncodeJpeg(Picture(16, 16, kTeal), 95, true, layout == JpegScanLayout::Progressive);
    if (layout == JpegScanLayout::FirstScanOfOneComponent)
        jpeg = WithFirstScanOfOneComponent(jpeg);
    jpeg = WithJpegSize(jpeg, width, height);
    std::vector<TiffEntry> entries = TiffRgbEntries(width, height);
    for (TiffEntry& e : entries) {
        if (e.tag == 259)
            e.values = {7};
        if (e.tag == 262)
            e.values = {6};
    }
    entries.push_back({273, 4, {0}});
    entries.push_back({278, 4, {height}});
    entries.push_back({279, 4, {static_cast<std::uint32_t>(jpeg.size())}});
    entries.push_back({530, 3, {1, 1}});
    return TiffFile(entries, jpeg, 273);
}

void PutLe32Crc(Bytes& out, std::size_t from) {
    PutLe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

// An xz stream of one block holding `data` in uncompressed LZMA2 chunks,
// without a check, whose LZMA2 filter names the dictionary of property
// byte `dictionary` (40: 4 GB).
Bytes XzStored(const Bytes& data, std::uint8_t dictionary) {
    Bytes out = {0xFD, '7', 'z', 'X', 'Z', 0, 0, 0};
    PutLe32Crc(out, 6);
    const std::size_t block = out.size();
    out.insert(out.end(), {2, 0, 0x21, 1, dictionary, 0, 0, 0});
    PutLe32Crc(out, block);
    const std::size_t chunks = out.size();
    for (std::size_t at = 0; at < data.size(); at += 65536) {
        const std::size_t bytes = std::min<std::size_t>(65536, data.size() - at);
        out.insert(out.end(), {static_cast<std::uint8_t>(at == 0 ? 1 : 2), static_cast<std::uint8_t>((bytes - 1) >> 8),
                               static_cast<std::uint8_t>(bytes - 1)});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    }
    out.push_back(0);
    const std::size_t unpadded = 12 + out.size() - chunks;
    while (out.size() % 4 != 0)
        out.push_back(0);
    const std::size_t index = out.size();
    out.push_back(0);
    out.push_back(1);
    for (std::uint64_t value : {std::uint64_t{unpadded}, std::uint64_t{data.size()}})
        for (; ; value >>= 7) {
            out.push_back(static_cast<std::uint8_t>((value & 0x7F) | (value >= 0x80 ? 0x80 : 0)));
            if (value < 0x80)
                break;
        }
    while (out.size() % 4 != 0)
        out.push_back(0);
    PutLe32Crc(out, index);
    const auto backward = static_cast<std::uint32_t>((out.size() - index) / 4 - 1);
    Bytes footer;
    PutLe32(footer, backward);
    footer.insert(footer.end(), {0, 0});
    PutLe32(out, static_cast<std::uint32_t>(crc32(0, footer.data(), static_cast<uInt>(footer.size()))));
    Append(out, footer);
    out.insert(out.end(), {'Y', 'Z'});
    return out;
}

// 64 x 48 grey pixels in one LZMA strip.
Bytes TiffLzmaGrey(std::uint8_t dictionary) {
    const Bytes strip = XzStored(Bytes(64 * 48, kGrey.red), dictionary);
    std::vector<TiffEntry> entries = {{256, 4, {64}}, {257, 4, {48}}, {258, 3, {8}},  {259, 3, {34925}},
                                      {262, 3, {1}},  {273, 4, {0}},  {277, 3, {1}},  {278, 4, {48}},
                                      {279, 4, {static_cast<std::uint32_t>(strip.size())}}};
    return TiffFile(entries, strip, 273);
}

}  // namespace

std::vector<HostileFile> TiffCostFiles() {
    // 836 x 836 tiles: 698,896 of them, 178.8 million pixels; then the
    // most tiles each codec may have (362 x 362 of JPEG, 512 x 512 of the others).
    constexpr std::uint32_t kFloodSide = 13376;
    return {
        {"tiff-jpeg-tile-flood-13376x13376.tif", TiffTileFlood(kFloodSide, 7, GreyTile(7)), Outcome::Refused},
        {"tiff-deflate-tile-flood-13376x13376.tif", TiffTileFlood(kFloodSide, 8, GreyTile(8)), Outcome::Refused},
        {"tiff-raw-tile-flood-13376x13376.tif", TiffTileFlood(kFloodSide, 1, GreyTile(1)), Outcome::Refused},
        {"tiff-jpeg-131044-tiles-5792x5792.tif", TiffTileFlood(5792, 7, GreyTile(7)), Outcome::Converted, kGrey},
        {"tiff-deflate-262144-tiles-8192x8192.tif", TiffTileFlood(8192, 8, GreyTile(8)), Outcome::Converted, kGrey},
        {"tiff-raw-262144-tiles-8192x8192.tif", TiffTileFlood(8192, 1, GreyTile(1)), Outcome::Converted, kGrey},
        {"tiff-progressive-jpeg-strip-8000x8000.tif", TiffJpegStripClaim(8000, 8000, JpegScanLayout::Progressive),
         Outcome::Refused},
        {"tiff-jpeg-scan-per-component-strip-8000x8000.tif",
         TiffJpegStripClaim(8000, 8000, JpegScanLayout::FirstScanOfOneComponent), Outcome::Refused},
        // liblzma takes the dictionary a strip names before its data: 4 GB
        // (which a 32-bit process is refused), or 2 MB.
        {"tiff-lzma-4-gb-dictionary.tif", TiffLzmaGrey(40), Outcome::Refused},
        {"tiff-lzma-2-mb-dictionary.tif", TiffLzmaGrey(18), Outcome::Converted, kGrey},
        // The claim alone, one scan: decoded a few rows at a time until its data ends.
        {"tiff-baseline-jpeg-strip-8000x8000.tif", TiffJpegStripClaim(8000, 8000, JpegScanLayout::Baseline),
         Outcome::Refused},
    };
}

}  // namespace hostile

// ---- PNM and TGA, read by our own readers on every platform ----

namespace hostile {

namespace {

void SetTgaSize(Bytes& file, std::uint32_t width, std::uint32_t height) {
    file[12] = static_cast<std::uint8_t>(width), file[13] = static_cast<std::uint8_t>(width >> 8);
    file[14] = static_cast<std::uint8_t>(height), file[15] = static_cast<std::uint8_t>(height >> 8);
}

bool IsTextPnm(const std::string& name) { return name.rfind("pnm-p", 0) == 0 && name[5] <= '3'; }

std::uint32_t Quantised(std::uint8_t value, std::uint32_t maxval) { return (value * maxval + 127) / 255; }

void PutSample(Bytes& out, std::uint32_t value, std::uint32_t maxval, bool text) {
    if (text) {
        const std::string number = std::to_string(value) + " ";
        out.insert(out.end(), number.begin(), number.end());
    } else if (maxval > 255) {
        out.insert(out.end(), {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    } else {
        out.push_back(static_cast<std::uint8_t>(value));
    }
}

void AppendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void PutBitmapRow(Bytes& out, const Rgb* row, std::int32_t width, bool text) {
    std::uint8_t byte = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const bool black = row[x].red < 128;
        if (text)
            out.push_back(black ? '1' : '0');
        byte = static_cast<std::uint8_t>(byte | (black ? 0x80 >> (x % 8) : 0));
        if (!text && (x % 8 == 7 || x == width - 1)) {
            out.push_back(byte);
            byte = 0;
        }
    }
}

// Grey, green and blue of the mapped and true-colour layouts, alpha for the
// layouts of 32 bits and grey and alpha.
void PutTgaPixel(Bytes& out, Rgb pixel, const TgaLayout& layout, const std::vector<Rgb>& map) {
    if (layout.type == 1) {
        out.push_back(static_cast<std::uint8_t>(std::find(map.begin(), map.end(), pixel) - map.begin()));
    } else if (layout.type == 3) {
        out.push_back(pixel.red);
        if (layout.bits == 16)
            out.push_back(0x80);
    } else if (layout.bits <= 16) {
        PutLe16(out, static_cast<std::uint32_t>((pixel.red >> 3) << 10 | (pixel.green >> 3) << 5 | pixel.blue >> 3 |
                                                (layout.bits == 16 ? 0x8000 : 0)));
    } else {
        out.insert(out.end(), {pixel.blue, pixel.green, pixel.red});
        if (layout.bits == 32)
            out.push_back(0x80);
    }
}

// Runs of equal pixels as run packets, the rest as raw packets; packets
// run on from row to row, as the format allows.
Bytes RunLengthCoded(const Bytes& pixels, std::size_t pixelBytes) {
    Bytes out;
    const std::size_t count = pixels.size() / pixelBytes;
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::equal(pixels.begin() + static_cast<std::ptrdiff_t>(a * pixelBytes),
                          pixels.begin() + static_cast<std::ptrdiff_t>((a + 1) * pixelBytes),
                          pixels.begin() + static_cast<std::ptrdiff_t>(b * pixelBytes));
    };
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * pixelBytes),
                       pixels.begin() + static_cast<std::ptrdiff_t>((i + 1) * pixelBytes));
        } else {
            run = 1;
            while (i + run < count && run < 128 && !(i + run + 1 < count && same(i + run, i + run + 1)))
                ++run;
            out.push_back(static_cast<std::uint8_t>(run - 1));
            out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * pixelBytes),
                       pixels.begin() + static_cast<std::ptrdiff_t>((i + run) * pixelBytes));
        }
        i += run;
    }
    return out;
}

}  // namespace

Bytes PnmOf(const Picture& picture, char kind, std::uint32_t maxval) {
    const bool text = kind <= '3', bits = kind == '1' || kind == '4', colour = kind == '3' || kind == '6';
    Bytes out;
    AppendText(out, std::string("P") + kind + "\n# made by the tests\n" + std::to_string(picture.Width()) + " " +
                        std::to_string(picture.Height()) + "\n" + (bits ? "" : std::to_string(maxval) + "\n"));
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const Rgb* row = picture.Row(y);
        if (bits) {
            PutBitmapRow(out, row, picture.Width(), text);
        } else {
            for (std::int32_t x = 0; x < picture.Width(); ++x) {
                PutSample(out, Quantised(row[x].red, maxval), maxval, text);
                if (colour) {
                    PutSample(out, Quantised(row[x].green, maxval), maxval, text);
                    PutSample(out, Quantised(row[x].blue, maxval), maxval, text);
                }
            }
        }
        if (text)
            out.push_back('\n');
    }
    return out;
}

Bytes PamOf(const Picture& picture, int depth, std::uint32_t maxval) {
    static const char* const kTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    Bytes out;
    AppendText(out, "P7\nWIDTH " + std::to_string(picture.Width()) + "\nHEIGHT " + std::to_string(picture.Height()) +
                        "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                        "\n# made by the tests\nTUPLTYPE " + kTypes[depth - 1] + "\nENDHDR\n");
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb pixel = picture.PixelAt(x, y);
            PutSample(out, Quantised(pixel.red, maxval), maxval, false);
            if (depth >= 3) {
                PutSample(out, Quantised(pixel.green, maxval), maxval, false);
                PutSample(out, Quantised(pixel.blue, maxval), maxval, false);
            }
            if (depth % 2 == 0)
                PutSample(out, maxval / 2, maxval, false);
        }
    return out;
}

Bytes TgaOf(const Picture& picture, const TgaLayout& layout) {
    std::vector<Rgb> map;
    if (layout.type == 1)
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                if (std::find(map.begin(), map.end(), picture.PixelAt(x, y)) == map.end())
                    map.push_back(picture.PixelAt(x, y));
    if (map.size() > 256)
        throw std::invalid_argument("more than 256 colours for a colour-mapped TGA");
    Bytes out = {3, static_cast<std::uint8_t>(layout.type == 1), static_cast<std::uint8_t>(layout.type + (layout.rle ? 8 : 0))};
    PutLe16(out, 0);
    PutLe16(out, static_cast<std::uint32_t>(map.size()));
    out.push_back(map.empty() ? 0 : 24);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, static_cast<std::uint32_t>(picture.Width()));
    PutLe16(out, static_cast<std::uint32_t>(picture.Height()));
    out.push_back(static_cast<std::uint8_t>(layout.bits));
    const int alphaBits = layout.bits == 32 || (layout.type == 3 && layout.bits == 16) ? 8 : layout.bits == 16 ? 1 : 0;
    out.push_back(static_cast<std::uint8_t>(alphaBits | (layout.rightToLeft ? 0x10 : 0) | (layout.topDown ? 0x20 : 0)));
    out.insert(out.end(), {'i', 'd', '!'});
    for (const Rgb colour : map)
        out.insert(out.end(), {colour.blue, colour.green, colour.red});
    Bytes pixels;
    for (std::int32_t row = 0; row < picture.Height(); ++row) {
        const std::int32_t y = layout.topDown ? row : picture.Height() - 1 - row;
        for (std::int32_t column = 0; column < picture.Width(); ++column)
            PutTgaPixel(pixels, picture.PixelAt(layout.rightToLeft ? picture.Width() - 1 - column : column, y), layout,
                        map);
    }
    const std::size_t pixelBytes = (static_cast<std::size_t>(layout.bits) + 7) / 8;
    Append(out, layout.rle ? RunLengthCoded(pixels, pixelBytes) : pixels);
    return out;
}

std::vector<ValidFile> PnmTgaFiles(const Picture& picture) {
    std::vector<ValidFile> files;
    for (const char kind : {'1', '4'})
        files.push_back({std::string("pnm-p") + kind + ".pbm", PnmOf(picture, kind, 1)});
    for (const std::uint32_t maxval : {1u, 7u, 100u, 255u, 256u, 1000u, 65535u})
        for (const char kind : {'2', '3', '5', '6'})
            files.push_back({std::string("pnm-p") + kind + "-maxval-" + std::to_string(maxval) +
                                 (kind == '2' || kind == '5' ? ".pgm" : ".ppm"),
                             PnmOf(picture, kind, maxval)});
    for (const int depth : {1, 2, 3, 4})
        for (const std::uint32_t maxval : {255u, 1000u})
            files.push_back({"pam-depth-" + std::to_string(depth) + "-maxval-" + std::to_string(maxval) + ".pam",
                             PamOf(picture, depth, maxval)});
    const struct {
        const char* name;
        TgaLayout layout;
    } tgaLayouts[] = {
        {"true-24", {2, 24, false, false, false}},
        {"true-24-top-down", {2, 24, false, true, false}},
        {"true-24-right-to-left", {2, 24, false, false, true}},
        {"true-24-top-down-right-to-left", {2, 24, false, true, true}},
        {"true-32", {2, 32, false, false, false}},
        {"true-16", {2, 16, false, false, false}},
        {"true-15", {2, 15, false, false, false}},
        {"mapped-8", {1, 8, false, false, false}},
        {"grey-8", {3, 8, false, false, false}},
        {"grey-16", {3, 16, false, true, false}},
        {"rle-true-24", {2, 24, true, false, false}},
        {"rle-true-32-top-down", {2, 32, true, true, false}},
        {"rle-true-16", {2, 16, true, false, false}},
        {"rle-mapped-8", {1, 8, true, false, false}},
        {"rle-grey-8-right-to-left", {3, 8, true, false, true}},
    };
    // A colour map holds 256 colours: the mapped files keep each channel's top two bits.
    Picture fewColours = picture;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (Rgb* pixel = fewColours.Row(y); pixel != fewColours.Row(y) + picture.Width(); ++pixel)
            *pixel = Rgb{static_cast<std::uint8_t>(pixel->red & 0xC0), static_cast<std::uint8_t>(pixel->green & 0xC0),
                         static_cast<std::uint8_t>(pixel->blue & 0xC0)};
    for (const auto& [name, layout] : tgaLayouts)
        files.push_back({std::string("tga-") + name + ".tga", TgaOf(layout.type == 1 ? fewColours : picture, layout)});
    return files;
}

std::vector<HostileFile> PnmTgaHostileFiles() {
    std::vector<HostileFile> files;
    // A text file cut one byte short may only have lost a digit of its
    // last number, or the white space after it: its other cuts lose samples.
    for (const ValidFile& valid : PnmTgaFiles(test_support::MakeQuadrants(37, 23))) {
        std::vector<HostileFile> cuts = CutCopies(valid);
        if (IsTextPnm(valid.name))
            cuts.pop_back();
        for (HostileFile& cut : cuts)
            files.push_back(std::move(cut));
    }
    const auto claim = [](std::string header) { return Bytes(header.begin(), header.end()); };
    const Rgb teal = kTeal;
    // Size claims over tiny bodies, within the pixel limit and past it.
    files.push_back({"pnm-p6-claims-10000x10000.ppm", claim("P6\n10000 10000\n255\n\x01\x02\x03"), Outcome::Refused});
    files.push_back({"pnm-p3-claims-10000x10000.ppm", claim("P3\n10000 10000\n255\n1 2 3\n"), Outcome::Refused});
    files.push_back({"pnm-p4-claims-60000x60000.pbm", claim("P4\n60000 60000\n\xFF"), Outcome::Refused});
    files.push_back({"pnm-p7-claims-4294967295-wide.pam",
                     claim("P7\nWIDTH 4294967295\nHEIGHT 4294967295\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), Outcome::Refused});
    Bytes tgaClaim = TgaOf(Picture(2, 2, teal), {2, 24, false, false, false});
    SetTgaSize(tgaClaim, 65535, 65535);
    files.push_back({"tga-claims-65535x65535.tga", tgaClaim, Outcome::Refused});
    Bytes tgaRleClaim = TgaOf(Picture(2, 2, teal), {2, 24, true, false, false});
    SetTgaSize(tgaRleClaim, 8000, 8000);
    files.push_back({"tga-rle-claims-8000x8000.tga", tgaRleClaim, Outcome::Refused});
    // Runs of 128 pixels a packet: a 12000 x 12000 picture of one colour in
    // 4.3 MB, which the length check must let through.
    Bytes tgaRuns = TgaOf(Picture(1, 1, teal), {2, 24, true, true, false});
    tgaRuns.resize(tgaRuns.size() - 4);
    SetTgaSize(tgaRuns, 12000, 12000);
    for (int i = 0; i < 12000 * 12000 / 128; ++i)
        tgaRuns.insert(tgaRuns.end(), {0xFF, teal.blue, teal.green, teal.red});
    files.push_back({"tga-rle-12000x12000-of-one-colour.tga", tgaRuns, Outcome::Converted, teal});
    return files;
}

}  // namespace hostile

// ---- WebP ----
// libwebp's own encoder writes the pictures; the containers around them
// (VP8X, EXIF, an animation's ANIM and ANMF) are put together here, so a
// test can claim any size or damage any chunk.

namespace hostile {

namespace {

void PutLe24(Bytes& out, std::uint32_t value) {
    out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16)});
}

// RIFF....WEBP around chunks that are already whole (id, size, data, pad).
Bytes RiffWebpOf(const Bytes& chunks) {
    Bytes file = {'R', 'I', 'F', 'F'};
    PutLe32(file, static_cast<std::uint32_t>(4 + chunks.size()));
    file.insert(file.end(), {'W', 'E', 'B', 'P'});
    Append(file, chunks);
    return file;
}

Bytes VP8XChunk(std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    Bytes data = {flags, 0, 0, 0};
    PutLe24(data, width - 1);
    PutLe24(data, height - 1);
    Bytes chunk;
    AppendRiffChunk(chunk, "VP8X", data);
    return chunk;
}

constexpr std::uint8_t kWebpAnimationFlag = 0x02;
constexpr std::uint8_t kWebpExifFlag = 0x08;
constexpr std::uint8_t kWebpAlphaFlag = 0x10;

Bytes RgbOf(const Picture& picture) {
    Bytes rgb;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            rgb.insert(rgb.end(), {p.red, p.green, p.blue});
        }
    return rgb;
}

// A 16 x 16 lossless file whose VP8L header claims width x height.
Bytes WebpLosslessClaim(std::uint32_t width, std::uint32_t height) {
    Bytes file = WebpOf(Picture(16, 16, kTeal), WebpCoding::Lossless);
    // After the signature byte 0x2F: 14 bits of width - 1, 14 of height - 1,
    // the alpha bit and a 3-bit version, little-endian.
    const std::uint32_t bits = ((width - 1) & 0x3FFF) | ((height - 1) & 0x3FFF) << 14 | (file[24] >> 4 & 0x1) << 28;
    SetLe32(file, 21, bits);
    return file;
}

// A 16 x 16 lossy file whose key frame header claims width x height.
Bytes WebpLossyClaim(std::uint16_t width, std::uint16_t height) {
    Bytes file = WebpOf(Picture(16, 16, kTeal), WebpCoding::Lossy);
    // 14 bits of each side, the top 2 its upscaling (none).
    file[26] = static_cast<std::uint8_t>(width), file[27] = static_cast<std::uint8_t>(width >> 8 & 0x3F);
    file[28] = static_cast<std::uint8_t>(height), file[29] = static_cast<std::uint8_t>(height >> 8 & 0x3F);
    return file;
}

// The teal 16 x 16 lossless picture, then `count` empty chunks of an
// unknown kind and an EXIF chunk that turns it: the orientation lies past
// the walk's bound and is not seen.
Bytes WebpChunkFlood(int count) {
    Bytes tail;
    for (int i = 0; i < count; ++i)
        AppendRiffChunk(tail, "ZZZZ", {});
    AppendRiffChunk(tail, "EXIF", test_support::ExifBlock(6, test_support::ByteOrder::Little));
    return WebpWithChunksAfter(WebpOf(Picture(16, 16, kTeal), WebpCoding::Lossless), kWebpExifFlag, tail);
}

// An EXIF chunk that claims 4 GB at the end of the file.
Bytes WebpExifClaim() {
    Bytes tail = {'E', 'X', 'I', 'F'};
    PutLe32(tail, 0xFFFFFFF0u);
    tail.insert(tail.end(), {'I', 'I', 42, 0});
    return WebpWithChunksAfter(WebpOf(Picture(16, 16, kTeal), WebpCoding::Lossless), kWebpExifFlag, tail);
}

}  // namespace

Bytes WebpOf(const Picture& picture, WebpCoding coding) {
    const Bytes rgb = RgbOf(picture);
    std::uint8_t* out = nullptr;
    const int stride = picture.Width() * 3;
    const std::size_t size =
        coding == WebpCoding::Lossless
            ? WebPEncodeLosslessRGB(rgb.data(), picture.Width(), picture.Height(), stride, &out)
            : WebPEncodeRGB(rgb.data(), picture.Width(), picture.Height(), stride, 90, &out);
    if (size == 0)
        throw std::runtime_error("libwebp could not encode the picture");
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

Bytes WebpRgbaOf(const Picture& picture, const Bytes& alpha, WebpCoding coding) {
    WebPConfig config;
    WebPPicture frame;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&frame))
        throw std::runtime_error("libwebp version mismatch");
    config.lossless = coding == WebpCoding::Lossless;
    config.exact = 1;  // keep the colours under transparent pixels
    config.quality = 90;
    frame.use_argb = 1;
    frame.width = picture.Width();
    frame.height = picture.Height();
    Bytes rgba;
    const Bytes rgb = RgbOf(picture);
    for (std::size_t i = 0; i < alpha.size(); ++i)
        rgba.insert(rgba.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], alpha[i]});
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    frame.writer = WebPMemoryWrite;
    frame.custom_ptr = &writer;
    const bool ok = WebPPictureImportRGBA(&frame, rgba.data(), picture.Width() * 4) && WebPEncode(&config, &frame);
    Bytes file(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&frame);
    WebPMemoryWriterClear(&writer);
    if (!ok)
        throw std::runtime_error("libwebp could not encode the picture");
    return file;
}

// The picture's own chunks (an ALPH and VP8, or a VP8L) after a VP8X of
// its size and `flags`, then `tail` (whole chunks).
Bytes WebpWithChunksAfter(const Bytes& simple, std::uint8_t flags, const Bytes& tail) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(simple.data(), simple.size(), &features) != VP8_STATUS_OK)
        throw std::runtime_error("not a WebP file");
    std::size_t at = 12;
    if (std::memcmp(simple.data() + 12, "VP8X", 4) == 0)
        at += 18;
    Bytes chunks = VP8XChunk(static_cast<std::uint8_t>(flags | (features.has_alpha ? kWebpAlphaFlag : 0)),
                             static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
    chunks.insert(chunks.end(), simple.begin() + static_cast<std::ptrdiff_t>(at), simple.end());
    Append(chunks, tail);
    return RiffWebpOf(chunks);
}

Bytes WebpWithExif(const Bytes& simple, const Bytes& exif) {
    Bytes chunk;
    AppendRiffChunk(chunk, "EXIF", exif);
    return WebpWithChunksAfter(simple, kWebpExifFlag, chunk);
}

Bytes WebpAnimationOf(std::uint32_t canvasWidth, std::uint32_t canvasHeight, const std::vector<WebpFrame>& frames) {
    Bytes chunks = VP8XChunk(kWebpAnimationFlag | kWebpAlphaFlag, canvasWidth, canvasHeight);
    Bytes anim = {0, 0, 0, 0, 0, 0};  // a transparent background, looped for ever
    AppendRiffChunk(chunks, "ANIM", anim);
    for (const WebpFrame& frame : frames) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(frame.simple.data(), frame.simple.size(), &features) != VP8_STATUS_OK)
            throw std::runtime_error("not a WebP file");
        Bytes data;
        PutLe24(data, frame.left / 2);
        PutLe24(data, frame.top / 2);
        PutLe24(data, static_cast<std::uint32_t>(features.width) - 1);
        PutLe24(data, static_cast<std::uint32_t>(features.height) - 1);
        PutLe24(data, 100);
        data.push_back(0x02);  // no blending, no disposal
        const std::size_t imageAt = std::memcmp(frame.simple.data() + 12, "VP8X", 4) == 0 ? 30 : 12;
        data.insert(data.end(), frame.simple.begin() + static_cast<std::ptrdiff_t>(imageAt), frame.simple.end());
        AppendRiffChunk(chunks, "ANMF", data);
    }
    return RiffWebpOf(chunks);
}

std::vector<HostileFile> WebpFiles() {
    const Bytes teal = WebpOf(Picture(16, 16, kTeal), WebpCoding::Lossless);
    const Bytes red = WebpOf(Picture(16, 16, Rgb{200, 30, 60}), WebpCoding::Lossless);
    return {
        // Past the pixel limit, lossless and lossy (VP8's most is 16383).
        {"webp-lossless-claim-16384x16384.webp", WebpLosslessClaim(16384, 16384), Outcome::Refused},
        {"webp-lossy-claim-16383x16383.webp", WebpLossyClaim(16383, 16383), Outcome::Refused},
        // Within it, past the memory budget: refused before a buffer is taken.
        {"webp-lossless-claim-13000x13000.webp", WebpLosslessClaim(kBombSide, kBombSide), Outcome::Refused},
        {"webp-animation-canvas-13000x13000.webp", WebpAnimationOf(kBombSide, kBombSide, {{teal, 0, 0}}),
         Outcome::Refused},
        // Within both: libwebp takes its buffer, then finds the data end early.
        {"webp-lossy-claim-9000x9000.webp", WebpLossyClaim(9000, 9000), Outcome::Refused, {}, true},
        // The first frame is shown; a damaged later frame is never decoded.
        {"webp-animation-first-frame.webp", WebpAnimationOf(16, 16, {{teal, 0, 0}, {red, 0, 0}}), Outcome::Converted,
         kTeal},
        {"webp-animation-damaged-second-frame.webp",
         WebpAnimationOf(16, 16, {{teal, 0, 0}, {Bytes(red.begin(), red.begin() + 30), 0, 0}}), Outcome::Either,
         kTeal},
        {"webp-exif-chunk-claim-4-gb.webp", WebpExifClaim(), Outcome::Converted, kTeal},
        {"webp-chunk-flood.webp", WebpChunkFlood(200000), Outcome::Converted, kTeal},
    };
}

}  // namespace hostile
