// Our GIF and TIFF readers against GdkPixbuf's: every variant below must
// give GdkPixbuf's colours wherever GdkPixbuf shows an opaque pixel; what
// GdkPixbuf leaves transparent (the screen around a GIF's first frame, a
// transparent index) is checked against the colours our reader documents.
// Cut copies are refused, absurd sizes are refused before any pixel memory,
// and the libraries' own sample pictures decode or are refused.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_stream.h"
#include "picture_decoder.h"
#include "picture_encoders.h"
#include "format_readers.h"
#include "pixbuf_reference.h"

namespace {

using test_support::Bytes;
using zelvane::ConversionError;
using zelvane::Picture;
using zelvane::Rgb;

using OpenFunction = std::unique_ptr<zelvane::PictureReader> (*)(std::unique_ptr<zelvane::InputStream>,
                                                                 const zelvane::DecodeLimits&);

using test_support::DecodeWithPixbuf;
using test_support::PixbufPicture;

// Decodes at the source's own size, so no scaling blurs the comparison. `rows` is a reference
// handed out by the reader, so the reader stays in scope until the last row is copied. Rows are
// asked for once each, from top to bottom, straight into the picture's own rows.
Picture DecodeWithOurs(OpenFunction open, std::unique_ptr<zelvane::InputStream> input) {
    auto reader = open(std::move(input), {});
    zelvane::RowSource& rows = reader->Decode(reader->SourceWidth(), reader->SourceHeight());
    Picture picture(rows.Width(), rows.Height());
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, picture.Row(y));
    return picture;
}

// The stream gets a pointer and a size, and it is used up before this returns, so `file` need only
// live as long as the call.
Picture DecodeWithOurs(OpenFunction open, const Bytes& file) {
    return DecodeWithOurs(open, std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size()));
}

// std::to_string takes each channel as an integer, so the numbers are printed; streaming the 8-bit
// channels directly would print characters.
std::string Describe(Rgb c) {
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

// Pixels GdkPixbuf shows opaque must match; the others must be `elsewhere`'s
// colour at that point, when given.
void ExpectSameOpaquePixels(const Picture& ours, const PixbufPicture& theirs,
                            const std::function<Rgb(std::int32_t, std::int32_t)>& elsewhere = nullptr) {
    // Sizes first: the loops below index both pictures with our width and height. A failed ASSERT
    // leaves only this function, and the calling test carries on with its next case.
    ASSERT_EQ(ours.Width(), theirs.colour.Width());
    ASSERT_EQ(ours.Height(), theirs.colour.Height());
    for (std::int32_t y = 0; y < ours.Height(); ++y)
        for (std::int32_t x = 0; x < ours.Width(); ++x) {
            // Without `elsewhere` a transparent pixel is skipped, as in the sweep over the source
            // packages; with it every pixel of the picture is compared with something.
            const bool opaque = theirs.Opaque(x, y);
            if (!opaque && !elsewhere)
                continue;
            const Rgb expected = opaque ? theirs.colour.PixelAt(x, y) : elsewhere(x, y);
            if (ours.PixelAt(x, y) != expected) {
                // One report for each picture: the function returns at the first difference, so a
                // shifted row gives one line in the log instead of thousands.
                ADD_FAILURE() << "first difference at (" << x << "," << y << "): ours " << Describe(ours.PixelAt(x, y))
                              << ", expected " << Describe(expected)
                              << (opaque ? " (GdkPixbuf's)" : " (where GdkPixbuf is transparent)");
                return;
            }
        }
}

// Returns the message of the ConversionError that decoding throws, or an empty string when the
// file decodes. An exception of another type is not caught here and ends the test, so a reader
// that fails in an unexpected way is not taken for one that refuses.
std::string FailureOf(OpenFunction open, const Bytes& file) {
    try {
        DecodeWithOurs(open, file);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "";
}

// Copies cut at several points from the 8th byte up to one byte short.
void ExpectCutCopiesRefused(OpenFunction open, const Bytes& file) {
    // The fractions spread over the bytes from 8 to size - 1. For a file of 109 bytes the copies
    // hold 8, 33, 58, 83, 98 and 108 bytes. The file must have at least 9 bytes, since size() - 9
    // is unsigned.
    for (const double fraction : {0.0, 0.25, 0.5, 0.75, 0.9, 1.0}) {
        const std::size_t keep = 8 + static_cast<std::size_t>(fraction * static_cast<double>(file.size() - 9));
        SCOPED_TRACE("cut to " + std::to_string(keep) + " of " + std::to_string(file.size()) + " bytes");
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
        // rfind with position 0 gives 0 only if the message starts with the prefix. The empty
        // string of a copy that decoded gives npos, so a decoded copy fails here too. The second
        // call of FailureOf runs only when the check has failed.
        EXPECT_EQ(FailureOf(open, cut).rfind("cannot decode (", 0), 0u) << FailureOf(open, cut);
    }
}

// Reads the file as raw bytes, without newline translation. A path that cannot be opened gives an
// empty result rather than an exception, so the failure then shows in whatever decodes the bytes.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// GIF files built field by field.

struct GifFrame {
    // Position and size are in screen pixels. The frame may reach past the screen; several cases
    // rely on that to check clipping.
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<Rgb> localTable;  // empty: none
    bool interlaced = false;
    int transparentIndex = -1;    // a graphic control block before the frame when >= 0
    // Must hold width x height entries, because StoredIndices slices it by whole rows. An entry
    // may lie past the given colours.
    std::vector<std::uint8_t> indices;  // row by row, in display order
};

// A file with exactly one frame. EncodeGifFile turns it into bytes and DocumentedGifColour
// computes the expected colours from the same fields, so the two must be kept in step.
struct GifFile {
    std::uint16_t width = 0, height = 0;
    std::vector<Rgb> globalTable;  // empty: none
    // Refers to the global table even when the frame has a local one, and may lie past the table's
    // end, which stands for black here.
    std::uint8_t backgroundIndex = 0;
    GifFrame frame;
};

// GIF stores words with the low byte first: 0x1234 goes out as 34 12. Bits above the sixteenth are
// dropped.
void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A table's size field, and the table padded with black to its 2^(n+1) entries.
std::uint8_t PutColourTable(Bytes& out, std::vector<Rgb> table) {
    // Finds the smallest n for which 2^(n+1) entries hold the table. Five colours: 2 and 4 are too
    // few, 8 is enough, so n is 2 and 24 bytes are written. An empty table would still come out as
    // two entries, which is why the callers test for empty first.
    std::uint8_t bits = 0;
    while ((2u << bits) < table.size())
        ++bits;
    table.resize(2u << bits);
    for (const Rgb c : table)
        out.insert(out.end(), {c.red, c.green, c.blue});
    return bits;
}

// The frame's indices in the order it stores its rows.
std::vector<std::uint8_t> StoredIndices(const GifFrame& frame) {
    std::vector<std::uint8_t> stored;
    // GifStoredRows gives the display row for each stored row in turn, so an interlaced frame is
    // only a different order of the same row slices.
    for (const std::int32_t y : test_support::GifStoredRows(frame.height, frame.interlaced))
        stored.insert(stored.end(), frame.indices.begin() + y * frame.width,
                      frame.indices.begin() + (y + 1) * frame.width);
    return stored;
}

// Writes the fields in the order GIF demands: signature, screen descriptor, global table, optional
// graphic control block, image descriptor, local table, compressed indices, trailer. Nothing is
// checked for consistency, so a case can describe a frame that overhangs or an index without a
// colour.
Bytes EncodeGifFile(const GifFile& gif) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, gif.width);
    PutWord(out, gif.height);
    Bytes table;
    // The table is built aside because its size field goes into a flag byte that comes before the
    // table itself. The same buffer serves the local table further down, after a clear().
    const std::uint8_t globalBits = gif.globalTable.empty() ? 0 : PutColourTable(table, gif.globalTable);
    // 0x80 says that a global table follows, 0x70 is the colour resolution field and the low three
    // bits are the size field. The five colours of kGlobal give 0xF2; without a table the byte is
    // 0.
    out.push_back(static_cast<std::uint8_t>(gif.globalTable.empty() ? 0 : 0x80 | 0x70 | globalBits));
    out.push_back(gif.backgroundIndex);
    out.push_back(0);
    out.insert(out.end(), table.begin(), table.end());
    const GifFrame& frame = gif.frame;
    // A graphic control block of four data bytes: the flag byte with only the transparency bit
    // set, a delay of 0 in two bytes, and the index. The final 0 ends the block. It must come
    // before the image descriptor it applies to.
    if (frame.transparentIndex >= 0)
        out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(frame.transparentIndex), 0});
    out.push_back(0x2C);
    PutWord(out, frame.left);
    PutWord(out, frame.top);
    PutWord(out, frame.width);
    PutWord(out, frame.height);
    table.clear();
    const std::uint8_t localBits = frame.localTable.empty() ? 0 : PutColourTable(table, frame.localTable);
    // The same layout for the frame: 0x80 and the size field for a local table, 0x40 for
    // interlacing. The three colours of kLocal give 0x81, and an interlaced frame without a table
    // gives 0x40.
    out.push_back(static_cast<std::uint8_t>((frame.localTable.empty() ? 0 : 0x80 | localBits) |
                                            (frame.interlaced ? 0x40 : 0)));
    out.insert(out.end(), table.begin(), table.end());
    test_support::PutGifIndices(out, StoredIndices(frame));
    out.push_back(0x3B);
    return out;
}

// Five colours, so the written table has three black entries, 5 to 7, after them. The case with an
// index past the table draws with those. The colours of kLocal are all absent here, so a reader
// using the wrong table is noticed.
const std::vector<Rgb> kGlobal = {{200, 30, 40}, {20, 180, 60}, {30, 40, 210}, {250, 250, 20}, {9, 8, 7}};
const std::vector<Rgb> kLocal = {{255, 128, 0}, {0, 128, 255}, {128, 0, 128}};

// An asymmetric frame of the given palette size: the indices cycle by
// position so flips and offsets show.
GifFrame Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height, int colours) {
    GifFrame frame;
    frame.left = left, frame.top = top, frame.width = width, frame.height = height;
    // With five colours the first row of a 7-wide frame is 0 1 2 3 4 0 1 and the second 2 4 1 3 0
    // 2 4. The x * y term changes the step from row to row, so the rows are not just shifted
    // copies of one another.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(static_cast<std::uint8_t>((x + 2 * y + x * y) % colours));
    return frame;
}

struct GifCase {
    const char* name;
    GifFile gif;
};

// Shared by the colour test and the cut test. A case added here must therefore have its colours
// described by DocumentedGifColour, and must be refused when cut, unless its frame overhangs the
// bottom of the screen.
std::vector<GifCase> GifCases() {
    std::vector<GifCase> cases;
    cases.push_back({"whole screen, global table", {7, 5, kGlobal, 0, Frame(0, 0, 7, 5, 5)}});
    cases.push_back({"frame at an offset on a larger screen", {13, 11, kGlobal, 3, Frame(3, 2, 6, 7, 5)}});
    // The 8 x 9 frame starts at (5,4) on a 9 x 8 screen, so only its first 4 columns and 4 rows
    // are visible.
    cases.push_back({"frame overhanging the screen", {9, 8, kGlobal, 1, Frame(5, 4, 8, 9, 5)}});
    // The screen around the frame takes entry 2 of the global table while the frame draws from the
    // local one, so both tables are needed in one picture.
    GifFile local{10, 9, kGlobal, 2, Frame(1, 1, 7, 6, 3)};
    local.frame.localTable = kLocal;
    cases.push_back({"local table", local});
    // Seventeen rows give all four interlace passes something to store: rows 0, 8, 16, then 4, 12,
    // then 2, 6, 10, 14, then the odd ones.
    GifFile interlaced{12, 19, kGlobal, 4, Frame(2, 1, 9, 17, 5)};
    interlaced.frame.interlaced = true;
    cases.push_back({"interlaced", interlaced});
    // Only frame rows 0 to 3 are on the screen, but row 3 is the ninth of the 13 stored rows,
    // after 0, 8, 4, 12, 2, 6, 10 and 1. A reader must pass over hidden rows to reach a visible
    // one.
    GifFile interlacedOverhang{8, 6, kGlobal, 0, Frame(1, 2, 9, 13, 5)};
    interlacedOverhang.frame.interlaced = true;
    cases.push_back({"interlaced, overhanging", interlacedOverhang});
    GifFile transparent{9, 7, kGlobal, 1, Frame(0, 0, 9, 7, 5)};
    transparent.frame.transparentIndex = 2;
    cases.push_back({"transparent index", transparent});
    // Entry 200 lies past the eight written entries, so the screen around the frame is expected to
    // be black.
    cases.push_back({"background index past the table", {9, 7, kGlobal, 200, Frame(2, 2, 4, 3, 5)}});
    cases.push_back({"index past the table", {6, 4, kGlobal, 0, Frame(0, 0, 6, 4, 8)}});
    // Here the indices themselves become colours; this is the case that GdkPixbuf refuses and that
    // is checked against the documented colours alone.
    cases.push_back({"no colour table", {6, 5, {}, 0, Frame(1, 0, 5, 5, 7)}});
    return cases;
}

// What our reader shows where GdkPixbuf is transparent: the background
// (global table entry, else black) off the frame, else the index's entry.
Rgb DocumentedGifColour(const GifFile& gif, std::int32_t x, std::int32_t y) {
    const GifFrame& frame = gif.frame;
    // Signed on purpose: a pixel left of or above the frame gives a negative number, which the
    // test below sees as outside.
    const std::int32_t fx = x - frame.left, fy = y - frame.top;
    if (fx < 0 || fy < 0 || fx >= frame.width || fy >= frame.height)
        return gif.backgroundIndex < gif.globalTable.size() ? gif.globalTable[gif.backgroundIndex] : Rgb{};
    const std::uint8_t index = frame.indices[static_cast<std::size_t>(fy) * frame.width + fx];
    const std::vector<Rgb>& table = frame.localTable.empty() ? gif.globalTable : frame.localTable;
    // Without any table an index stands for its own grey level, except that 1 is white: 0, 1, 2, 3
    // give 0, 255, 2, 3.
    if (table.empty()) {
        const auto grey = static_cast<std::uint8_t>(index == 1 ? 255 : index);
        return {grey, grey, grey};
    }
    // The table as written holds black past the given colours.
    return index < table.size() ? table[index] : Rgb{};
}

TEST(GifPictureReader, GivesGdkPixbufsColoursAndTheDocumentedOnesElsewhere) {
    for (const GifCase& c : GifCases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = EncodeGifFile(c.gif);
        const Picture ours = DecodeWithOurs(zelvane::OpenGifPicture, file);
        const auto documented = [&](std::int32_t x, std::int32_t y) { return DocumentedGifColour(c.gif, x, y); };
        const std::optional<PixbufPicture> theirs = DecodeWithPixbuf(file, "gif");
        // Only the case without a table may be missing a reference. A refusal of any other file
        // stops the test instead of being passed over.
        if (!theirs) {
            // GdkPixbuf refuses a file without any colour table.
            ASSERT_TRUE(c.gif.globalTable.empty() && c.gif.frame.localTable.empty()) << "GdkPixbuf refused it";
            // The opacity bytes are all zero, so every pixel counts as transparent and goes to the
            // documented colours. The picture's own colours are never looked at.
            PixbufPicture nothingOpaque{Picture(ours.Width(), ours.Height()),
                                        std::vector<std::uint8_t>(static_cast<std::size_t>(ours.Width()) * ours.Height())};
            ExpectSameOpaquePixels(ours, nothingOpaque, documented);
            continue;
        }
        ExpectSameOpaquePixels(ours, *theirs, documented);
    }
}

// The second frame is wholly green, a colour the first never uses, so any pixel taken from it
// shows. Two red pixels in different rows make the first frame more than a plain fill.
TEST(GifPictureReader, TheSharedEncodersAnimationGivesItsFirstFrame) {
    const std::vector<Rgb> palette = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    Picture first(6, 5, palette[1]), second(6, 5, palette[2]);
    first.SetPixel(1, 0, palette[0]);
    first.SetPixel(1, 2, palette[0]);
    const Bytes file = test_support::EncodeGif({first, second}, palette);
    const Picture ours = DecodeWithOurs(zelvane::OpenGifPicture, file);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(ours.PixelAt(x, y), first.PixelAt(x, y)) << x << "," << y;
}

TEST(GifPictureReader, CutCopiesAreRefused) {
    for (const GifCase& c : GifCases()) {
        SCOPED_TRACE(c.name);
        const GifFrame& frame = c.gif.frame;
        if (frame.top + frame.height > c.gif.height)
            continue;  // the rows below the screen are never read, so a cut there is no loss
        Bytes file = EncodeGifFile(c.gif);
        // Drop the trailer and the image data's end block: the cut points all
        // fall in what the first frame needs.
        file.resize(file.size() - 2);
        // The longest copy made from the shortened file lacks three bytes of the whole one, so it
        // ends inside the image data.
        ExpectCutCopiesRefused(zelvane::OpenGifPicture, file);
    }
}

TEST(GifPictureReader, RefusesBadScreensAndFilesWithoutAnImage) {
    Bytes huge = EncodeGifFile({2, 2, kGlobal, 0, Frame(0, 0, 2, 2, 5)});
    // Bytes 6 to 9 are the screen's width and height, low byte first: E8 FD is 0xFDE8, or 65000.
    // The frame stays 2 x 2, so the screen size alone must bring the refusal.
    huge[6] = 0xE8, huge[7] = 0xFD, huge[8] = 0xE8, huge[9] = 0xFD;  // 65000 x 65000
    EXPECT_EQ(FailureOf(zelvane::OpenGifPicture, huge).rfind("picture too large", 0), 0u)
        << FailureOf(zelvane::OpenGifPicture, huge);

    Bytes empty = EncodeGifFile({2, 2, kGlobal, 0, Frame(0, 0, 2, 2, 5)});
    // A width of zero with the height left at 2: this must be refused as undecodable, not decoded
    // to an empty picture.
    empty[6] = 0, empty[7] = 0;
    EXPECT_EQ(FailureOf(zelvane::OpenGifPicture, empty).rfind("cannot decode (", 0), 0u);

    // Header, table, then only comment blocks and the trailer.
    Bytes commentsOnly(EncodeGifFile({2, 2, kGlobal, 0, Frame(0, 0, 2, 2, 5)}));
    // Keeps the 6-byte signature, the 7-byte screen descriptor and the global table, which is 8
    // entries of 3 bytes after padding: 37 bytes in all. It depends on kGlobal having five to
    // eight colours.
    commentsOnly.resize(13 + 3 * 8);
    // A comment block with one sub-block of three bytes, its closing 0, then the trailer. The file
    // is well formed to its end, so the message must speak of the missing image and not of a cut.
    commentsOnly.insert(commentsOnly.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0, 0x3B});
    EXPECT_EQ(FailureOf(zelvane::OpenGifPicture, commentsOnly), "cannot decode (GIF without an image)");

    // More comment sub-blocks than any picture needs before its image.
    Bytes endless(commentsOnly.begin(), commentsOnly.begin() + 13 + 3 * 8);
    // A single comment block made of 100001 one-byte sub-blocks. The prefix is checked because no
    // image or trailer follows: without a count of sub-blocks the reader would come to the end of
    // the data and give another message.
    endless.insert(endless.end(), {0x21, 0xFE});
    for (int i = 0; i < 100001; ++i)
        endless.insert(endless.end(), {1, 'x'});
    endless.push_back(0);
    EXPECT_EQ(FailureOf(zelvane::OpenGifPicture, endless).rfind("cannot decode (GIF with too many", 0), 0u)
        << FailureOf(zelvane::OpenGifPicture, endless);
}

// ---------------------------------------------------------------------------
// TIFF files written by libtiff with the directory first and the pixel data
// after it, so that every cut of the file's tail cuts pixel data.

struct TiffCase {
    // The cases fill these fields by position, so their order is part of every table below. A new
    // field belongs at the end, with a default that leaves the older cases as they are.
    const char* name;
    std::uint32_t width = 0, height = 0;
    // `samples` counts the extra ones too: RGB with alpha is 4. Samples past ColourSamples() are
    // treated as alpha.
    std::uint16_t bits = 8, samples = 3, photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    // Must be above 0 for a stripped file, since WriteTiffBlocks steps through the height by it.
    // Tiled cases leave it at 0.
    std::uint32_t rowsPerStrip = 1;  // ignored when tiled
    std::uint32_t tileSize = 0;      // 0: stripped
    std::uint16_t extraSample = EXTRASAMPLE_UNSPECIFIED;  // for samples beyond the colour
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    // Why GdkPixbuf's loader refuses the file; it is then given the same
    // picture in strips of one row instead.
    const char* pixbufCannot = nullptr;
    // Uncompressed YCbCr: chroma subsampled by this both ways (1 or 2).
    std::uint16_t subsampling = 1;
    // CIELab: the white point tag D65 (else none).
    bool d65WhitePoint = false;
};

// The samples a pixel needs for its colour alone. SampleValue makes any sample from this number on
// opaque, and SetTiffTags declares those samples as extra, so a new photometric has to be added
// here first. Greys and palettes use one.
unsigned ColourSamples(const TiffCase& c) {
    switch (c.photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return 4;
    default:
        return 1;
    }
}

// A deterministic, position-dependent sample value of `bits` bits; alpha
// samples (the extra one) are fully opaque.
unsigned SampleValue(const TiffCase& c, std::uint32_t x, std::uint32_t y, unsigned sample) {
    const bool alpha = sample >= ColourSamples(c);
    // The largest value of the depth: 1 for one bit, 255 for eight, 65535 for sixteen.
    const unsigned most = (1u << c.bits) - 1u;
    if (alpha)
        return most;
    // Depends only on the position and the sample number, never on strips, tiles or byte order, so
    // the same picture can be written in two layouts and compared. Unsigned arithmetic wraps by
    // definition. At 8 bits the pixel (0,0) of an RGB file is 0, 30, 61.
    const unsigned mixed = (x * 2654435761u) ^ (y * 40503u) ^ (sample * 977u + x * y);
    return (mixed >> 5) & most;
}

// One strip's or tile's samples, packed as libtiff expects them.
Bytes PackBlock(const TiffCase& c, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                int plane) {
    if (c.subsampling > 1) {
        // Units of s x s luma samples, then one Cb and one Cr.
        const std::uint32_t s = c.subsampling;
        // Each unit of 2 x 2 pixels takes 6 bytes, so a strip of 14 x 4 pixels has 14 units and 84
        // bytes. This branch writes one byte a sample with the chroma interleaved, so it fits only
        // 8-bit contiguous files.
        Bytes block;
        for (std::uint32_t unitY = top; unitY < top + height; unitY += s)
            for (std::uint32_t unitX = left; unitX < left + width; unitX += s) {
                // A unit at the right or lower edge may reach past the picture; its missing luma
                // samples are filled with 0 so that the unit keeps its size.
                for (std::uint32_t y = unitY; y < unitY + s; ++y)
                    for (std::uint32_t x = unitX; x < unitX + s; ++x)
                        block.push_back(static_cast<std::uint8_t>(x < c.width && y < c.height ? SampleValue(c, x, y, 0) : 0));
                // The unit's two chroma samples are taken at its upper left pixel and stand for
                // all its pixels.
                block.push_back(static_cast<std::uint8_t>(SampleValue(c, unitX, unitY, 1)));
                block.push_back(static_cast<std::uint8_t>(SampleValue(c, unitX, unitY, 2)));
            }
        return block;
    }
    // A block of a separate plane holds one sample a pixel, the one numbered `plane`; a contiguous
    // block holds all samples of each pixel side by side.
    const unsigned perPixel = c.planar == PLANARCONFIG_SEPARATE ? 1u : c.samples;
    const std::size_t rowBits = static_cast<std::size_t>(width) * perPixel * c.bits;
    // Every row starts on a new byte: 15 samples of 4 bits are 60 bits and take 8 bytes, with the
    // last half byte left at 0.
    const std::size_t rowBytes = (rowBits + 7) / 8;
    Bytes block(rowBytes * height);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t i = 0; i < width * perPixel; ++i) {
            // `i` counts samples along the row. In a 3-sample contiguous row, i = 7 is pixel 2,
            // sample 1.
            const std::uint32_t x = left + i / perPixel, y = top + r;
            const unsigned sample = c.planar == PLANARCONFIG_SEPARATE ? plane : i % perPixel;
            // Tiles are always written whole, so those at the edge reach past the picture and are
            // filled with 0 there. For a width of 37 and tiles of 16, the third tile has 5 real
            // columns and 11 filled ones.
            const unsigned value = x < c.width && y < c.height ? SampleValue(c, x, y, sample) : 0;
            std::uint8_t* row = block.data() + r * rowBytes;
            if (c.bits == 16) {
                // Written in the machine's own byte order, as libtiff expects; it swaps the bytes
                // itself when the file's order differs.
                const auto v = static_cast<std::uint16_t>(value);
                std::memcpy(row + i * 2, &v, 2);
            } else if (c.bits == 8) {
                row[i] = static_cast<std::uint8_t>(value);
            } else {
                // Smaller samples are packed from the high bits down. With 2 bits, sample 1 starts
                // at bit 2 and is shifted left by 4. The value is ORed in, which relies on the
                // block starting out as zeros.
                const std::size_t bit = static_cast<std::size_t>(i) * c.bits;
                row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - c.bits - bit % 8));
            }
        }
    return block;
}

// The order matters to libtiff: the colour map's length is taken from the bits per sample, the
// extra samples are checked against the samples per pixel, and the JPEG tags exist only once the
// compression is set. So the plain tags come first.
void SetTiffTags(TIFF* tiff, const TiffCase& c) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
    if (c.tileSize != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, c.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, c.tileSize);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    }
    const unsigned colourSamples = ColourSamples(c);
    if (c.samples > colourSamples) {
        // Only the first extra sample gets the case's meaning; further ones would stay
        // unspecified. libtiff copies the array, so a local one is enough.
        std::vector<std::uint16_t> extra(c.samples - colourSamples, EXTRASAMPLE_UNSPECIFIED);
        extra[0] = c.extraSample;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
    }
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        // A colour map has one 16-bit entry for every value a sample can take, 16 for 4 bits, so
        // no sample can point past it.
        const std::size_t entries = std::size_t{1} << c.bits;
        std::vector<std::uint16_t> red(entries), green(entries), blue(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            // The products wrap at 16 bits, which scatters the reds: entry 1 is 40503 and entry 2
            // is 15470. Neighbouring entries thus look unlike each other, and an index that is off
            // by one shows.
            red[i] = static_cast<std::uint16_t>(i * 40503u);
            green[i] = static_cast<std::uint16_t>(65535 - i * 977u);
            blue[i] = static_cast<std::uint16_t>(i * 5000u + 300u);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // In this mode the codec takes RGB rows and converts them to YCbCr itself, so PackBlock can
    // give it three plain samples a pixel.
    if (c.compression == COMPRESSION_JPEG && c.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    } else if (c.photometric == PHOTOMETRIC_YCBCR) {
        // Written even for 1 x 1, because TIFF's default for a missing tag is 2 x 2.
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, c.subsampling, c.subsampling);
    }
    if (c.d65WhitePoint) {
        float d65[2] = {0.3127f, 0.3290f};
        TIFFSetField(tiff, TIFFTAG_WHITEPOINT, d65);
    }
}

void WriteTiffBlocks(TIFF* tiff, const TiffCase& c) {
    // Separate planes are stored one after another, each with its own full set of strips or tiles;
    // a contiguous file is one pass.
    const int planes = c.planar == PLANARCONFIG_SEPARATE ? c.samples : 1;
    for (int plane = 0; plane < planes; ++plane) {
        if (c.tileSize != 0) {
            for (std::uint32_t y = 0; y < c.height; y += c.tileSize)
                for (std::uint32_t x = 0; x < c.width; x += c.tileSize) {
                    Bytes block = PackBlock(c, x, y, c.tileSize, c.tileSize, plane);
                    ASSERT_GE(TIFFWriteTile(tiff, block.data(), x, y, 0, static_cast<std::uint16_t>(plane)), 0);
                }
            continue;
        }
        for (std::uint32_t y = 0; y < c.height; y += c.rowsPerStrip) {
            // The last strip may be shorter: 17 rows in strips of 5 give 5, 5, 5 and 2. Tiles have
            // no such short form, hence the filling in PackBlock.
            const std::uint32_t rows = std::min(c.rowsPerStrip, c.height - y);
            Bytes block = PackBlock(c, 0, y, c.width, rows, plane);
            // Strips are numbered through all planes. With 10 rows in strips of 4 there are 3
            // strips a plane, so row 4 of plane 2 is strip 2 * 3 + 1 = 7.
            const std::uint32_t strip = TIFFComputeStrip(tiff, y, static_cast<std::uint16_t>(plane));
            ASSERT_GE(TIFFWriteEncodedStrip(tiff, strip, block.data(), static_cast<tmsize_t>(block.size())), 0);
        }
    }
}

// Lets a unique_ptr close the file on every way out, exceptions included. Closing also writes what
// libtiff still holds, so the scopes below end before the file is opened again or read. A
// unique_ptr never calls this for a null pointer.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// `mode` is libtiff's: "w" classic TIFF, "w8" BigTIFF, "b" big-endian.
Bytes EncodeTiffFile(const TiffCase& c, const char* mode = "w") {
    // The process number keeps test programs running at the same time apart. Within one process
    // the name is used again and again, which works because each call removes its file before it
    // returns.
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / ("gif_tiff_readers_" + std::to_string(::getpid()) + ".tif");
    {
        // The directory with room for the strip tables, then the data after it.
        std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), mode));
        if (!tiff)
            throw std::runtime_error("cannot write " + path.string());
        SetTiffTags(tiff.get(), c);
        // Must come before the next two calls: it makes libtiff hold back the strip or tile
        // offsets and sizes, which are not known yet. TIFFWriteCheck then sets up those arrays,
        // and TIFFWriteDirectory writes the directory.
        TIFFDeferStrileArrayWriting(tiff.get());
        TIFFWriteCheck(tiff.get(), c.tileSize != 0, "test");
        TIFFWriteDirectory(tiff.get());
    }
    {
        // "r+" opens the existing file for writing without emptying it, so the directory written
        // above is kept.
        std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r+"));
        if (!tiff)
            throw std::runtime_error("cannot reopen " + path.string());
        // The colour mode is a setting of the codec and not stored in the file, so it is lost on
        // closing and has to be set again before RGB samples are handed over.
        if (c.compression == COMPRESSION_JPEG && c.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tiff.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        WriteTiffBlocks(tiff.get(), c);
        // By now every block has its offset and size, so the arrays held back in the first pass
        // can be written.
        TIFFForceStrileArrayWriting(tiff.get());
    }
    Bytes file = ReadFile(path);
    std::filesystem::remove(path);
    return file;
}

// Used against GdkPixbuf, for the cut copies and, through PhotometricCases, against tiff2rgba. A
// case added here must therefore be one that GdkPixbuf opens, at least as plain strips, and shows
// with the same colours.
std::vector<TiffCase> TiffCases() {
    std::vector<TiffCase> cases;
    auto add = [&](TiffCase c) { cases.push_back(c); };
    add({"rgb 8-bit, a row per strip", 13, 7});
    add({"rgb 8-bit lzw, 5 rows per strip", 23, 17, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 5});
    add({"rgb 8-bit deflate, one strip", 19, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 11});
    add({"rgb 8-bit packbits", 9, 6, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, 2});
    add({"rgb 8-bit tiled lzw", 37, 21, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, 16});
    add({"rgb 8-bit tiled, one tile", 5, 3, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0, 16, 0, PLANARCONFIG_CONTIG,
         "its loader fails on a tile larger than the picture"});
    add({"rgba 8-bit deflate", 11, 9, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 4, 0, EXTRASAMPLE_UNASSALPHA});
    add({"rgba 8-bit associated", 11, 9, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 3, 0, EXTRASAMPLE_ASSOCALPHA});
    add({"rgb 16-bit", 10, 6, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 2});
    add({"rgba 16-bit lzw", 10, 6, 16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, 3, 0, EXTRASAMPLE_UNASSALPHA});
    add({"rgb 8-bit separate planes", 12, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 4, 0, 0, PLANARCONFIG_SEPARATE});
    add({"rgb 16-bit tiled separate planes", 20, 18, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0, 16, 0,
         PLANARCONFIG_SEPARATE});
    // The JPEG codec works on 16-row blocks at its default chroma subsampling, so the strip height
    // is a multiple of 16; only the last strip, 8 rows here, may be shorter.
    add({"ycbcr jpeg", 40, 24, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 16});
    add({"grey 8-bit", 14, 9, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 3});
    add({"grey 8-bit white is zero", 14, 9, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 9});
    add({"grey 16-bit", 14, 9, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 2});
    // The widths of the small depths leave a row's last byte partly used: 15 samples of 4 bits
    // fill seven bytes and a half.
    add({"grey 4-bit", 15, 9, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 4});
    add({"grey 2-bit tiled", 35, 17, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, 16});
    add({"grey 1-bit white is zero packbits", 21, 9, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 4});
    add({"grey and alpha 8-bit", 14, 9, 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 3, 0, EXTRASAMPLE_UNASSALPHA});
    add({"palette 8-bit", 17, 9, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 4});
    add({"palette 4-bit", 17, 9, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 9});
    add({"palette 2-bit tiled", 33, 18, 2, 1, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE, 0, 16});
    add({"palette 1-bit", 19, 5, 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 2});
    return cases;
}

// Our reader and GdkPixbuf get the same bytes, except where a case says GdkPixbuf cannot load
// them. The colour (1,2,3) passed for transparent pixels is only a sentinel: if a case stopped
// being opaque, its pixels would be checked against it and very likely fail.
TEST(TiffPictureReader, GivesGdkPixbufsRows) {
    for (const TiffCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = EncodeTiffFile(c);
        // The samples depend on position only, so this copy with one-row strips holds the same
        // picture as the tiled original.
        TiffCase stripped = c;
        stripped.tileSize = 0;
        stripped.rowsPerStrip = 1;
        const std::optional<PixbufPicture> theirs = DecodeWithPixbuf(c.pixbufCannot ? EncodeTiffFile(stripped) : file, "tiff");
        ASSERT_TRUE(theirs) << "GdkPixbuf refused it";
        const Picture ours = DecodeWithOurs(zelvane::OpenTiffPicture, file);
        // Every case is opaque, so every pixel is compared.
        ExpectSameOpaquePixels(ours, *theirs, [](std::int32_t, std::int32_t) { return Rgb{1, 2, 3}; });
    }
}

// Stored colour is kept whatever the alpha: a half-transparent red stays red.
TEST(TiffPictureReader, KeepsTheStoredColourUnderAlpha) {
    for (const std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        SCOPED_TRACE(planar == PLANARCONFIG_CONTIG ? "contiguous" : "separate planes");
        TiffCase c{"rgba", 2, 1, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, 0, EXTRASAMPLE_UNASSALPHA, planar};
        Bytes file = EncodeTiffFile(c);
        // The one strip (or the alpha plane) is the file's last bytes: set alpha to 128.
        if (planar == PLANARCONFIG_CONTIG) {
            // The pixels are stored as R G B A R G B A, so the last byte and the one four before
            // it are the two alphas.
            file[file.size() - 1] = 128;
            file[file.size() - 5] = 128;
        } else {
            // The planes follow one another, alpha last, with one byte for each of the two pixels.
            file[file.size() - 1] = 128;
            file[file.size() - 2] = 128;
        }
        const Picture ours = DecodeWithOurs(zelvane::OpenTiffPicture, file);
        for (std::uint32_t x = 0; x < 2; ++x) {
            // The colour is worked out again from the same formula that wrote it. A reader that
            // blended with a background or multiplied by 128/255 would change these values.
            const Rgb stored{static_cast<std::uint8_t>(SampleValue(c, x, 0, 0)),
                             static_cast<std::uint8_t>(SampleValue(c, x, 0, 1)),
                             static_cast<std::uint8_t>(SampleValue(c, x, 0, 2))};
            EXPECT_EQ(ours.PixelAt(static_cast<std::int32_t>(x), 0), stored) << x;
        }
    }
}

// The shortest copy, 8 bytes, is a classic TIFF header and nothing more; the longest lacks only
// the file's final byte.
TEST(TiffPictureReader, CutCopiesAreRefused) {
    for (const TiffCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        ExpectCutCopiesRefused(zelvane::OpenTiffPicture, EncodeTiffFile(c));
    }
}

TEST(TiffPictureReader, RefusesAbsurdSizesBeforeAnyPixelMemory) {
    TiffCase tall{"tall", 1, 178956971, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 178956971};
    // One byte of pixel data: the size alone must refuse it.
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / ("gif_tiff_tall_" + std::to_string(::getpid()) + ".tif");
    {
        std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
        ASSERT_TRUE(tiff);
        SetTiffTags(tiff.get(), tall);
        std::uint8_t row = 0;
        // The raw call stores the byte as it is and does not compare its length with the strip's,
        // so the file declares 178956971 rows and holds the data of one.
        ASSERT_GE(TIFFWriteRawStrip(tiff.get(), 0, &row, 1), 0);
    }
    const Bytes file = ReadFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(FailureOf(zelvane::OpenTiffPicture, file).rfind("picture too large (1x178956971", 0), 0u)
        << FailureOf(zelvane::OpenTiffPicture, file);
}

// ---------------------------------------------------------------------------
// Every photometric interpretation against libtiff's own tiff2rgba, through
// the programs' own road (the format told by its first bytes, bands of rows
// into the resampler at full size).

Picture DecodeWhole(const Bytes& file) {
    // Unlike DecodeWithOurs, this names no format and goes through the decoder's resizing step. A
    // size of 0 x 0 asks for the source's own size.
    zelvane::StandardPictureDecoder decoder;
    return decoder.OpenMemory(file.data(), file.size(), {})->DecodeResized(0, 0);
}

// tiff2rgba's RGBA rows of `file`, colour only.
Picture Tiff2Rgba(const Bytes& file) {
    const std::string stem = (std::filesystem::path(testing::TempDir()) / ("tiff2rgba_" + std::to_string(::getpid()))).string();
    const std::string in = stem + ".tif", out = stem + "-rgba.tif";
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool reads it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<std::streamsize>(file.size()));
    }
    // Uncompressed output keeps the reading below simple. The quotes let the temporary folder's
    // path contain spaces.
    const std::string command = "tiff2rgba -c none '" + in + "' '" + out + "'";
    const int status = std::system(command.c_str());
    std::filesystem::remove(in);
    if (status != 0)
        throw std::runtime_error(command + " failed (tiff2rgba is in libtiff-tools)");
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(out.c_str(), "r"));
    if (!tiff)
        throw std::runtime_error("cannot read " + out);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    Picture picture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // One row of the tool's output, four bytes a pixel. The fourth, alpha, is passed over when the
    // pixels are set.
    Bytes row(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0)
            throw std::runtime_error("cannot read " + out);
        for (std::uint32_t x = 0; x < width; ++x)
            picture.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                             {row[4 * x], row[4 * x + 1], row[4 * x + 2]});
    }
    // Closes the file before it is removed from the folder.
    tiff.reset();
    std::filesystem::remove(out);
    return picture;
}

// What libtiff converts but GdkPixbuf does not, or not alike.
std::vector<TiffCase> PhotometricCases() {
    // Starts from all of TiffCases, so those files are also checked against a second reference and
    // along the decoder's whole road.
    std::vector<TiffCase> cases = TiffCases();
    auto add = [&](TiffCase c) { cases.push_back(c); };
    add({"cmyk 8-bit", 13, 7, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, 3});
    add({"cmyk 8-bit separate planes", 13, 7, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, 7, 0, 0,
         PLANARCONFIG_SEPARATE});
    // One struct is changed step by step and added by value each time, so a later change does not
    // touch the case already in the list. Fields set for an earlier case carry over to the next.
    TiffCase ycbcr{"ycbcr uncompressed", 14, 10, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 4};
    add(ycbcr);
    ycbcr.name = "ycbcr uncompressed, chroma 2x2";
    // The strip height of 4 is a multiple of the subsampling, so a unit never spans two strips.
    ycbcr.subsampling = 2;
    add(ycbcr);
    TiffCase lab{"cielab 8-bit, white point D65", 12, 9, 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_NONE, 3};
    lab.d65WhitePoint = true;
    add(lab);
    lab.name = "cielab 16-bit, white point D65";
    lab.bits = 16;
    lab.compression = COMPRESSION_ADOBE_DEFLATE;
    add(lab);
    add({"grey 16-bit white is zero", 14, 9, 16, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 9});
    add({"grey 1-bit", 21, 9, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 9});
    add({"grey 4-bit white is zero tiled", 35, 17, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 16});
    add({"palette 8-bit tiled", 40, 20, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 0, 16});
    add({"rgb 16-bit separate planes", 12, 10, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 5, 0, 0,
         PLANARCONFIG_SEPARATE});
    add({"rgb 8-bit, one strip of many rows", 3, 300, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 300});
    return cases;
}

// Every channel of every pixel within `tolerance` of `theirs`.
void ExpectNearPixels(const Picture& ours, const Picture& theirs, int tolerance, const char* whose) {
    ASSERT_EQ(ours.Width(), theirs.Width());
    ASSERT_EQ(ours.Height(), theirs.Height());
    // A tolerance of 0 asks for equal channels; 1 allows for two converters rounding the same
    // value differently. Each channel is held to it separately.
    const auto near = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= tolerance; };
    for (std::int32_t y = 0; y < ours.Height(); ++y)
        for (std::int32_t x = 0; x < ours.Width(); ++x) {
            const Rgb a = ours.PixelAt(x, y), b = theirs.PixelAt(x, y);
            ASSERT_TRUE(near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue))
                << "at (" << x << "," << y << "): ours " << Describe(a) << ", " << whose << " " << Describe(b);
        }
}

TEST(TiffPictureReader, GivesTiff2RgbasColours) {
    for (const TiffCase& c : PhotometricCases()) {
        SCOPED_TRACE(c.name);
        // The same bytes go to both, so the only difference left is in how each converts them.
        const Bytes file = EncodeTiffFile(c);
        ExpectNearPixels(DecodeWhole(file), Tiff2Rgba(file), 1, "tiff2rgba");
    }
}

// A strip of more than 16 MB is read a row at a time, each row decoded in
// place in its pixels when its samples take no more room (1, 2, 3 bytes a
// pixel), else through a row of samples (4): the rows of small strips.
TEST(TiffPictureReader, RowsOfLargeStripsGiveTheRowsOfSmallOnes) {
    // Each strip is over 16 MB (16777216 bytes) once decoded: 4200 x 4100 x 1 and 2100 x 2050 x 4
    // are both 17220000 bytes, 3000 x 2900 x 2 is 17400000 and 2500 x 2400 x 3 is 18000000.
    // Smaller sizes would no longer reach the reading by rows.
    const TiffCase cases[] = {
        {"grey 8-bit", 4200, 4100, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 4100},
        {"grey 16-bit", 3000, 2900, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 2900},
        {"rgb 8-bit", 2500, 2400, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, 2400},
        {"rgba 8-bit", 2100, 2050, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, 2050, 0, EXTRASAMPLE_ASSOCALPHA},
    };
    for (const TiffCase& large : cases) {
        SCOPED_TRACE(large.name);
        // The same picture in strips of 16 rows, 67200 bytes each for the first case, which are
        // far below the limit. No tolerance is given, since both ways read identical samples.
        TiffCase small = large;
        small.rowsPerStrip = 16;
        ExpectNearPixels(DecodeWhole(EncodeTiffFile(large)), DecodeWhole(EncodeTiffFile(small)), 0, "small strips'");
    }
}

// L = 100, a = b = 0 is white whatever white point the file names (libtiff
// alone tints it yellow under D50, the default).
TEST(TiffPictureReader, CielabWhiteIsWhite) {
    static const float kD50[2] = {0.3457f, 0.3585f};
    // Two depths, each without a white point and with D50 named, make four files.
    for (const std::uint16_t bits : {8, 16})
        for (const float* whitePoint : {static_cast<const float*>(nullptr), static_cast<const float*>(kD50)}) {
            SCOPED_TRACE(std::to_string(bits) + "-bit, " + (whitePoint ? "D50 named" : "no white point"));
            const std::filesystem::path path =
                std::filesystem::path(testing::TempDir()) / ("cielab_" + std::to_string(::getpid()) + ".tif");
            {
                std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
                ASSERT_TRUE(tiff);
                SetTiffTags(tiff.get(), {"white", 4, 2, bits, 3, PHOTOMETRIC_CIELAB, COMPRESSION_NONE, 2});
                if (whitePoint)
                    TIFFSetField(tiff.get(), TIFFTAG_WHITEPOINT, whitePoint);
                // Eight pixels, 4 x 2, each with L at its largest value and a and b at 0. Both
                // bytes of a 16-bit sample are equal here, FF FF or 00 00, so the order in which
                // they are pushed does not matter.
                Bytes strip;
                for (int pixel = 0; pixel < 8; ++pixel)
                    for (const unsigned sample : {bits == 8 ? 255u : 65535u, 0u, 0u})
                        for (unsigned byte = 0; byte < bits / 8u; ++byte)
                            strip.push_back(static_cast<std::uint8_t>(sample >> (8 * byte)));
                ASSERT_GE(TIFFWriteEncodedStrip(tiff.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
            }
            const Bytes file = ReadFile(path);
            std::filesystem::remove(path);
            const Picture ours = DecodeWhole(file);
            for (std::int32_t y = 0; y < ours.Height(); ++y)
                for (std::int32_t x = 0; x < ours.Width(); ++x)
                    ASSERT_EQ(ours.PixelAt(x, y), (Rgb{255, 255, 255})) << x << "," << y;
        }
}

// BigTIFF, both byte orders, gives the classic file's rows.
TEST(TiffPictureReader, ReadsBigTiff) {
    for (const TiffCase& c : {TiffCase{"rgb 8-bit deflate", 19, 11, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 4},
                              TiffCase{"palette 4-bit tiled", 33, 18, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 0, 16}})
        for (const char* mode : {"w8l", "w8b"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            const Bytes big = EncodeTiffFile(c, mode);
            // The version number is in bytes 2 and 3, as 2B 00 or 00 2B depending on the byte
            // order. The sum is 43 either way, where a classic file would give 42.
            ASSERT_EQ(big[2] + big[3], 43) << "not written as BigTIFF";
            ExpectNearPixels(DecodeWhole(big), DecodeWhole(EncodeTiffFile(c)), 0, "the classic file's");
        }
}

// ---------------------------------------------------------------------------
// What libtiff and its codecs hold is charged to the memory budget: the
// compressed strip libtiff reads whole, and the whole decoded strip of the
// codecs that decode nothing less (WebP, LERC, JBIG). A YCbCr JPEG strip is
// decoded a few rows at a time, in no more than the rows it gives.

Picture DecodeSmall(const Bytes& file, zelvane::MemoryBudget* budget) {
    // Asks for a 60 x 40 result, so the output takes almost nothing and the budget is measured
    // against what reading the source needs.
    zelvane::StandardPictureDecoder decoder;
    zelvane::DecodeLimits limits;
    limits.budget = budget;
    return decoder.OpenMemory(file.data(), file.size(), limits)->DecodeResized(60, 40);
}

TEST(TiffPictureReader, TheBudgetCountsWhatTheCodecsHold) {
    // 18 MB of pixels in one strip (past the 16 MB decoded whole), of
    // samples that barely compress.
    const auto oneStrip = [](std::uint16_t compression, std::uint16_t photometric) {
        // 3000 x 2000 x 3 bytes, with all 2000 rows in the one strip.
        return EncodeTiffFile({"one strip", 3000, 2000, 8, 3, photometric, compression, 2000});
    };
    const Bytes jpeg = oneStrip(COMPRESSION_JPEG, PHOTOMETRIC_YCBCR);
    const Bytes webp = oneStrip(COMPRESSION_WEBP, PHOTOMETRIC_RGB);
    const Bytes lerc = oneStrip(COMPRESSION_LERC, PHOTOMETRIC_RGB);
    const Bytes deflate = oneStrip(COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB);
    const struct {
        const char* name;
        // A reference, so the large files are not copied into the table; the vectors above outlive
        // it.
        const Bytes& file;
        // 12 MB is 12582912 bytes, less than the 18000000 of the decoded strip, so a codec that
        // needs the strip whole cannot fit. 64 MB leaves ample room for the same file, which shows
        // that the file itself is good.
        std::uint64_t budgetMegabytes;
        bool converts;
    } cases[] = {
        {"jpeg, in rows", jpeg, 12, true},
        {"webp, its whole strip", webp, 12, false},
        {"webp", webp, 64, true},
        {"lerc, its whole strip", lerc, 12, false},
        {"lerc", lerc, 64, true},
        {"deflate, its compressed strip", deflate, 12, false},
        {"deflate", deflate, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in a budget of " + std::to_string(c.budgetMegabytes) + " MB (file of " +
                     std::to_string(c.file.size() / 1024) + " KB)");
        zelvane::MemoryBudget budget(c.budgetMegabytes * 1024 * 1024);
        std::string error;
        try {
            // The picture is a temporary and gone after this statement, so nothing of it is left
            // when the budget is checked below.
            EXPECT_EQ(DecodeSmall(c.file, &budget).Width(), 60);
        } catch (const ConversionError& e) {
            error = e.what();
        }
        if (c.converts)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.rfind("picture too large (a 3000x2000 TIFF needs ", 0), 0u) << error;
        // Holds after a refusal as well: what was charged before the exception must be given back
        // while it unwinds.
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

// A bilevel JBIG picture in one strip, black on its left half, white on
// its right; libtiff's JBIG codec decodes whole strips only.
Bytes JbigHalves(std::uint32_t side) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / ("jbig_" + std::to_string(::getpid()) + ".tif");
    {
        std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
        if (!tiff)
            throw std::runtime_error("cannot write " + path.string());
        SetTiffTags(tiff.get(), {"jbig", side, side, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JBIG, side});
        const std::size_t rowBytes = (side + 7) / 8;
        Bytes strip(rowBytes * side, 0);
        // Each row is black (0 bits) up to its middle byte and white (1 bits) from there. For a
        // side of 8000 a row has 1000 bytes, 500 of each. The halves are equal only if the side is
        // a multiple of 16.
        for (std::uint32_t y = 0; y < side; ++y)
            std::fill_n(strip.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + rowBytes / 2),
                        rowBytes - rowBytes / 2, 0xFF);
        if (TIFFWriteEncodedStrip(tiff.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
            throw std::runtime_error("cannot write the JBIG strip of " + path.string());
    }
    Bytes file = ReadFile(path);
    std::filesystem::remove(path);
    return file;
}

// Whatever the strip's size: 8000 x 8000 (8 MB) and 12000 x 12000 (18 MB,
// past the size read a row at a time) give the same halves, and the whole
// strip and jbigkit's plane are charged.
TEST(TiffPictureReader, JbigStripsOfEverySizeDecode) {
    for (const std::uint32_t side : {8000u, 12000u}) {
        SCOPED_TRACE(side);
        const Bytes file = JbigHalves(side);
        const Picture picture = DecodeSmall(file, nullptr);
        // A few rows are enough, as all are alike. Columns 5 and 55 of 60 lie far from the seam at
        // 30, where resampling may mix black and white.
        for (std::int32_t y = 0; y < picture.Height(); y += 13) {
            ASSERT_EQ(picture.PixelAt(5, y), (Rgb{0, 0, 0})) << y;
            ASSERT_EQ(picture.PixelAt(55, y), (Rgb{255, 255, 255})) << y;
        }
        // One byte less than two bit planes of the picture, the decoded strip and jbigkit's own:
        // 15999999 bytes for 8000 and 35999999 for 12000. It would pass if only one of them were
        // charged.
        zelvane::MemoryBudget budget(std::uint64_t{side} * side / 8 * 2 - 1);
        try {
            DecodeSmall(file, &budget);
            ADD_FAILURE() << "converted within " << budget.Total() << " bytes";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("picture too large (a ", 0), 0u) << e.what();
        }
    }
}

// ---------------------------------------------------------------------------
// The pictures in giflib's and libtiff's source packages.

void SweepSourcePictures(const std::vector<std::string>& extensions, OpenFunction open, const char* type) {
    // Runs our reader over every file below the folder whose ending is in `extensions`, which must
    // be in lower case with the dot. Each file has to decode or be refused with a "cannot decode"
    // message; a missing folder or one without such files skips the test instead of failing it.
    const std::filesystem::path root = ZELVANE_SOURCE_PICTURES;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        GTEST_SKIP() << root << " not unpacked";
    int decoded = 0, refused = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        std::string extension = entry.path().extension().string();
        // tolower is defined only for values of unsigned char and EOF, so a character that is
        // negative as a plain char has to be converted first.
        for (char& ch : extension)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!entry.is_regular_file() || std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            continue;
        SCOPED_TRACE(entry.path().string());
        const Bytes file = ReadFile(entry.path());
        try {
            // Read from disk through FileInputStream, while GdkPixbuf gets the bytes in memory.
            const Picture ours = DecodeWithOurs(open, std::make_unique<zelvane::FileInputStream>(entry.path()));
            ++decoded;
            // Where GdkPixbuf reads it at the same size, its opaque pixels agree
            // (a file with an orientation of its own may differ in size).
            const std::optional<PixbufPicture> theirs = DecodeWithPixbuf(file, type);
            if (theirs && theirs->colour.Width() == ours.Width() && theirs->colour.Height() == ours.Height())
                ExpectSameOpaquePixels(ours, *theirs);
        } catch (const ConversionError& e) {
            ++refused;
            // Refusing is allowed, but only as undecodable: a sample turned away as too large
            // fails here.
            EXPECT_EQ(std::string(e.what()).rfind("cannot decode (", 0), 0u) << e.what();
        }
    }
    if (decoded + refused == 0)
        GTEST_SKIP() << "no " << type << " files under " << root;
    // The counts go into the test's report, so a change in how many samples are refused can be
    // seen even while the test passes.
    testing::Test::RecordProperty("decoded", decoded);
    testing::Test::RecordProperty("refused", refused);
    // Without this a reader that refused every file would pass.
    EXPECT_GT(decoded, 0);
}

TEST(GifPictureReader, SourcePackagePicturesDecodeOrAreRefused) {
    SweepSourcePictures({".gif"}, zelvane::OpenGifPicture, "gif");
}

TEST(TiffPictureReader, SourcePackagePicturesDecodeOrAreRefused) {
    SweepSourcePictures({".tif", ".tiff"}, zelvane::OpenTiffPicture, "tiff");
}

}  // namespace
