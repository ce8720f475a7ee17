// The fast PNG path against the libpng reader: on every PNG we have, and on
// cut and damaged copies of each, both give the same pixels or both refuse
// with the same message. Generated pictures of every colour type, bit
// depth, filter and interlace must also be taken by the fast path, so the
// comparison is never libpng against itself.
#ifdef ZELVANE_PNG_FAST_PATH

#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "input_stream.h"
#include "memory_budget.h"
#include "format_readers.h"
#include "png_fast_reader.h"

namespace {

using zelvane::ConversionError;
using zelvane::Picture;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    bool taken = false;  // by the fast path
    std::optional<Picture> picture;
    zelvane::Orientation orientation = zelvane::Orientation::Normal;
    std::string refusal;
};

std::string Describe(const Outcome& outcome) {
    if (!outcome.picture)
        return "refused: " + outcome.refusal;
    return "decoded " + std::to_string(outcome.picture->Width()) + "x" + std::to_string(outcome.picture->Height()) +
           " orientation " + std::to_string(static_cast<int>(outcome.orientation));
}

bool SamePixels(const Picture& a, const Picture& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y)))
            return false;
    return true;
}

// The whole picture at its own size, which the resampler copies unchanged.
Outcome DecodeWithLibpng(const Bytes& file) {
    Outcome outcome;
    try {
        auto reader = zelvane::OpenPngPicture(std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size()),
                                              zelvane::DecodeLimits{});
        outcome.orientation = reader->StoredOrientation();
        outcome.picture = reader->DecodeResized(reader->SourceWidth(), reader->SourceHeight());
    } catch (const ConversionError& e) {
        outcome.refusal = e.what();
    }
    return outcome;
}

// As the decoder dispatches: the fast path, or libpng when it leaves the file.
Outcome DecodeWithFastPath(const Bytes& file) {
    Outcome outcome;
    try {
        std::unique_ptr<zelvane::InputStream> input =
            std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size());
        std::unique_ptr<zelvane::PictureReader> reader = zelvane::OpenFastPngPicture(input, zelvane::DecodeLimits{});
        outcome.taken = reader != nullptr;
        if (!reader)
            reader = zelvane::OpenPngPicture(std::move(input), zelvane::DecodeLimits{});
        outcome.orientation = reader->StoredOrientation();
        outcome.picture = reader->DecodeResized(reader->SourceWidth(), reader->SourceHeight());
    } catch (const ConversionError& e) {
        outcome.refusal = e.what();
    }
    return outcome;
}

// A file the fast path leaves is libpng's from its first byte: the input
// must be back there.
bool LeftToLibpngRewound(const Bytes& file) {
    std::unique_ptr<zelvane::InputStream> input =
        std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size());
    try {
        if (zelvane::OpenFastPngPicture(input, zelvane::DecodeLimits{}))
            return false;
    } catch (const ConversionError&) {
        return false;
    }
    std::uint8_t start[8] = {};
    const std::size_t got = input->Read(start, sizeof start);
    EXPECT_TRUE(std::equal(start, start + got, file.begin()) && got == std::min<std::size_t>(8, file.size()));
    return true;
}

// Returns whether the fast path took the file.
bool ExpectSameOutcome(const Bytes& file, const std::string& name) {
    if (LeftToLibpngRewound(file))
        return false;
    const Outcome libpng = DecodeWithLibpng(file);
    const Outcome fast = DecodeWithFastPath(file);
    const bool same = libpng.picture ? fast.picture && SamePixels(*libpng.picture, *fast.picture) &&
                                           fast.orientation == libpng.orientation
                                     : !fast.picture && fast.refusal == libpng.refusal;
    EXPECT_TRUE(same) << name << ": libpng " << Describe(libpng) << ", fast path " << Describe(fast)
                      << (fast.taken ? " (taken)" : " (left to libpng)");
    return fast.taken;
}

// ---- Damaged copies ---------------------------------------------------------

struct ChunkAt {
    std::size_t offset;  // of its length field
    std::uint32_t length;
    std::string type;
};

std::uint32_t LoadBigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void StoreBigEndian(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::vector<ChunkAt> ChunksOf(const Bytes& file) {
    std::vector<ChunkAt> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = LoadBigEndian(&file[at]);
        if (length > file.size() - at - 12)
            break;
        chunks.push_back({at, length, std::string(file.begin() + at + 4, file.begin() + at + 8)});
        at += 12 + length;
    }
    return chunks;
}

void FixCrc(Bytes& file, const ChunkAt& chunk) {
    const auto crc = crc32(0, &file[chunk.offset + 4], chunk.length + 4);
    StoreBigEndian(&file[chunk.offset + 8 + chunk.length], static_cast<std::uint32_t>(crc));
}

struct Variant {
    std::string name;
    Bytes file;
};

// Cut copies, a wrong CRC in each of the first chunks, and damaged
// deflate data (a flipped byte mid-stream, a wrong Adler-32), CRCs right.
std::vector<Variant> DamagedCopies(const Bytes& file) {
    std::vector<Variant> variants;
    for (std::size_t cut : {std::size_t{12}, std::size_t{40}, file.size() / 4, file.size() / 2, file.size() * 3 / 4,
                            file.size() - 16, file.size() - 12, file.size() - 4, file.size() - 1})
        if (cut < file.size())
            variants.push_back({"cut at " + std::to_string(cut), Bytes(file.begin(), file.begin() + cut)});
    const std::vector<ChunkAt> chunks = ChunksOf(file);
    for (std::size_t i = 0; i < chunks.size() && i < 8; ++i) {
        Bytes copy = file;
        copy[chunks[i].offset + 8 + chunks[i].length] ^= 0x01;
        variants.push_back({"bad CRC in " + chunks[i].type + " #" + std::to_string(i), copy});
    }
    std::vector<ChunkAt> imageData;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(imageData),
                 [](const ChunkAt& chunk) { return chunk.type == "IDAT" && chunk.length >= 8; });
    if (!imageData.empty()) {
        Bytes flipped = file;
        const ChunkAt& first = imageData.front();
        flipped[first.offset + 8 + first.length / 2] ^= 0x5A;
        FixCrc(flipped, first);
        variants.push_back({"damaged deflate data", flipped});
        Bytes checksum = file;
        const ChunkAt& last = imageData.back();
        checksum[last.offset + 8 + last.length - 1] ^= 0x01;
        FixCrc(checksum, last);
        variants.push_back({"wrong Adler-32", checksum});
    }
    return variants;
}

void ExpectSameOnDamagedCopies(const Bytes& file, const std::string& name) {
    for (const Variant& variant : DamagedCopies(file))
        ExpectSameOutcome(variant.file, name + ", " + variant.name);
}

// ---- Generated pictures -----------------------------------------------------

struct Kind {
    int colourType;
    int bitDepth;
};

const Kind kKinds[] = {{PNG_COLOR_TYPE_GRAY, 1},    {PNG_COLOR_TYPE_GRAY, 2},    {PNG_COLOR_TYPE_GRAY, 4},
                       {PNG_COLOR_TYPE_GRAY, 8},    {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_RGB, 8},
                       {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_PALETTE, 1}, {PNG_COLOR_TYPE_PALETTE, 2},
                       {PNG_COLOR_TYPE_PALETTE, 4}, {PNG_COLOR_TYPE_PALETTE, 8}, {PNG_COLOR_TYPE_GRAY, 16},
                       {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 16}};

const int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                        PNG_ALL_FILTERS};

struct PngSpec {
    Kind kind;
    int filters;
    bool interlaced;
    std::int32_t width, height;
    bool transparency;  // a tRNS chunk, which both readers ignore
};

std::string NameOf(const PngSpec& spec) {
    return "type " + std::to_string(spec.kind.colourType) + " depth " + std::to_string(spec.kind.bitDepth) +
           " filters " + std::to_string(spec.filters) + (spec.interlaced ? " Adam7 " : " ") +
           std::to_string(spec.width) + "x" + std::to_string(spec.height) + (spec.transparency ? " tRNS" : "");
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Noise over gradients, so every filter has something to predict and miss.
Bytes SampleRows(const PngSpec& spec, std::size_t rowBytes) {
    Bytes rows(rowBytes * static_cast<std::size_t>(spec.height));
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(spec.kind.colourType * 31 + spec.kind.bitDepth);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const auto gradient = static_cast<std::uint8_t>((i % rowBytes) + i / rowBytes * 3);
        rows[i] = static_cast<std::uint8_t>(gradient + ((state >> 16) & 0x0F));
    }
    return rows;
}

// libpng shrinks the zlib window of small pictures, and a picture with a
// small window is left to libpng; the full window is as valid for the same
// deflate data, so small pictures declare it to be taken too.
void DeclareFullZlibWindow(Bytes& file) {
    for (const ChunkAt& chunk : ChunksOf(file)) {
        if (chunk.type != "IDAT")
            continue;
        if (chunk.length < 2)
            return;
        std::uint8_t* header = &file[chunk.offset + 8];
        header[0] = static_cast<std::uint8_t>(0x70 | (header[0] & 0x0F));
        header[1] = static_cast<std::uint8_t>(header[1] & 0xE0);
        header[1] = static_cast<std::uint8_t>(header[1] + (31 - (header[0] * 256 + header[1]) % 31) % 31);
        FixCrc(file, chunk);
        return;
    }
}

Bytes WritePng(const PngSpec& spec) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes file;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << NameOf(spec);
        return {};
    }
    png_set_write_fn(png, &file, AppendBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
                 spec.kind.bitDepth, spec.kind.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
    png_set_gAMA(png, info, 0.3);
    if (spec.kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        // One entry short of the indices used: the last index is beyond PLTE.
        std::vector<png_color> palette((std::size_t{1} << spec.kind.bitDepth) - 1);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = png_color{static_cast<png_byte>(i * 7 + 1), static_cast<png_byte>(255 - i),
                                   static_cast<png_byte>(i * 3 + 100)};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        png_set_check_for_invalid_index(png, 0);
        if (spec.transparency) {
            const png_byte alpha[2] = {0, 128};
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
    } else if (spec.transparency && (spec.kind.colourType == PNG_COLOR_TYPE_GRAY ||
                                     spec.kind.colourType == PNG_COLOR_TYPE_RGB)) {
        png_color_16 colour{0, 1, 1, 1, 1};
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    Bytes rows = SampleRows(spec, rowBytes);
    std::vector<png_bytep> pointers(static_cast<std::size_t>(spec.height));
    for (std::size_t y = 0; y < pointers.size(); ++y)
        pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    DeclareFullZlibWindow(file);
    return file;
}

// Pictures of several MB of image data, which a second thread inflates.
// Rows past the inflate window (a row of 2.7 MB,
// 16-bit rows inflated one a batch) and a column of rows batched for the
// resampler.
std::vector<PngSpec> LargeSpecs() {
    return {{kKinds[5], PNG_ALL_FILTERS, false, 1600, 1000, false},
            {kKinds[14], PNG_ALL_FILTERS, true, 1000, 800, false},
            {kKinds[5], PNG_ALL_FILTERS, false, 900000, 1, false},
            {kKinds[13], PNG_ALL_FILTERS, false, 50000, 4, false},
            {kKinds[3], PNG_ALL_FILTERS, false, 1, 300000, false}};
}

std::vector<PngSpec> GeneratedSpecs() {
    std::vector<PngSpec> specs;
    for (const Kind& kind : kKinds)
        for (int filters : kFilters)
            for (bool interlaced : {false, true})
                specs.push_back({kind, filters, interlaced, 67, 45, filters == PNG_ALL_FILTERS});
    // Narrow and short pictures, where Adam7 passes are empty.
    for (const Kind& kind : {kKinds[0], kKinds[5], kKinds[9]})
        for (std::int32_t side : {1, 2, 3, 5, 9})
            for (bool interlaced : {false, true}) {
                specs.push_back({kind, PNG_ALL_FILTERS, interlaced, side, 11, false});
                specs.push_back({kind, PNG_ALL_FILTERS, interlaced, 13, side, false});
            }
    // Rows inflated in many batches of the fast path's window.
    specs.push_back({kKinds[6], PNG_ALL_FILTERS, false, 1500, 300, false});
    specs.push_back({kKinds[5], PNG_ALL_FILTERS, true, 1201, 257, false});
    specs.push_back({kKinds[13], PNG_ALL_FILTERS, false, 1100, 200, false});
    specs.push_back({kKinds[14], PNG_ALL_FILTERS, true, 901, 157, false});
    for (const PngSpec& spec : LargeSpecs())
        specs.push_back(spec);
    return specs;
}

TEST(PngFastPath, GeneratedPicturesAreTakenAndGiveLibpngsPixels) {
    for (const PngSpec& spec : GeneratedSpecs()) {
        const Bytes file = WritePng(spec);
        EXPECT_TRUE(ExpectSameOutcome(file, NameOf(spec))) << NameOf(spec) << " was left to libpng";
    }
}

TEST(PngFastPath, DamagedGeneratedPicturesGiveLibpngsOutcome) {
    for (const PngSpec& spec : GeneratedSpecs())
        if (spec.width * spec.height < 100000)
            ExpectSameOnDamagedCopies(WritePng(spec), NameOf(spec));
}

// Damage found on the inflating thread: the rows before it are given out,
// then libpng takes over and refuses in its words, as it does on one thread.
TEST(PngFastPath, DamagedLargePicturesGiveLibpngsOutcome) {
    for (const PngSpec& spec : LargeSpecs())
        ExpectSameOnDamagedCopies(WritePng(spec), NameOf(spec));
}

// Rows wider than the inflate window are held from the budget while decoded.
TEST(PngFastPath, WideRowsComeFromTheMemoryBudget) {
    const Bytes file = WritePng({kKinds[5], PNG_ALL_FILTERS, false, 900000, 1, false});
    zelvane::MemoryBudget small(1000000);
    std::unique_ptr<zelvane::InputStream> input =
        std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size());
    auto reader = zelvane::OpenFastPngPicture(input, zelvane::DecodeLimits{zelvane::kDefaultMaxPixels, &small});
    ASSERT_TRUE(reader);
    try {
        reader->DecodeResized(100, 1);
        ADD_FAILURE() << "decoded past the budget";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "picture too large (a 900000x1 PNG needs 3 MB to decode, more than the memory "
                               "budget of 1000000 bytes)");
    }
    EXPECT_EQ(small.InUse(), 0u);
}

// A row filter beyond Paeth mid-picture: the rows before it are given out,
// then libpng takes over from the first byte and refuses in its words.
TEST(PngFastPath, BadFilterTypeMidPictureIsLibpngsRefusal) {
    const PngSpec spec{kKinds[5], PNG_FILTER_NONE, false, 20, 10, false};
    Bytes rows = SampleRows(spec, 60);
    Bytes raw;
    for (std::int32_t y = 0; y < spec.height; ++y) {
        raw.push_back(y == 6 ? 7 : 0);
        raw.insert(raw.end(), rows.begin() + y * 60, rows.begin() + (y + 1) * 60);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(packedSize);
    Bytes file = WritePng(spec);
    // The same picture with its IDAT replaced by the one with a bad filter byte.
    const std::vector<ChunkAt> chunks = ChunksOf(file);
    const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const ChunkAt& c) { return c.type == "IDAT"; });
    ASSERT_NE(idat, chunks.end());
    Bytes chunk(8 + packed.size() + 4);
    StoreBigEndian(chunk.data(), static_cast<std::uint32_t>(packed.size()));
    std::copy_n("IDAT", 4, chunk.begin() + 4);
    std::copy(packed.begin(), packed.end(), chunk.begin() + 8);
    Bytes replaced(file.begin(), file.begin() + idat->offset);
    replaced.insert(replaced.end(), chunk.begin(), chunk.end());
    replaced.insert(replaced.end(), file.begin() + idat->offset + 12 + idat->length, file.end());
    FixCrc(replaced, {idat->offset, static_cast<std::uint32_t>(packed.size()), "IDAT"});

    EXPECT_TRUE(ExpectSameOutcome(replaced, "bad filter type"));
    const Outcome fast = DecodeWithFastPath(replaced);
    EXPECT_FALSE(fast.picture.has_value());
    EXPECT_NE(fast.refusal.find("cannot decode ("), std::string::npos) << fast.refusal;
}


// ---- Chunks libpng skips, and damage found in one pass ----------------------

Bytes Chunk(const char (&type)[5], const Bytes& data) {
    Bytes chunk(8 + data.size() + 4);
    StoreBigEndian(chunk.data(), static_cast<std::uint32_t>(data.size()));
    for (std::size_t i = 0; i < 4; ++i)
        chunk[4 + i] = static_cast<std::uint8_t>(type[i]);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    FixCrc(chunk, {0, static_cast<std::uint32_t>(data.size()), type});
    return chunk;
}

Bytes WithBadCrc(Bytes chunk) {
    chunk.back() ^= 0x01;
    return chunk;
}

// `chunks` before the first IDAT, or after the last one.
Bytes Inserted(const Bytes& file, const Bytes& chunks, bool afterImageData) {
    const std::vector<ChunkAt> all = ChunksOf(file);
    std::size_t at = 0;
    for (const ChunkAt& chunk : all)
        if (chunk.type == "IDAT") {
            at = afterImageData ? chunk.offset + 12 + chunk.length : (at ? at : chunk.offset);
        }
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), chunks.begin(), chunks.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Big-endian Exif data whose only entry is the orientation tag.
Bytes ExifChunk(std::uint8_t orientation) {
    return Chunk("eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0,
                          0});
}

Bytes AnimationControl(std::uint32_t frames) {
    Bytes data(8);
    StoreBigEndian(data.data(), frames);
    return Chunk("acTL", data);
}

Bytes FrameControl(std::uint32_t sequence, std::int32_t width, std::int32_t height) {
    Bytes data(26);
    StoreBigEndian(data.data(), sequence);
    StoreBigEndian(data.data() + 4, static_cast<std::uint32_t>(width));
    StoreBigEndian(data.data() + 8, static_cast<std::uint32_t>(height));
    data[21] = 1;  // a delay of 0/1 s
    return Chunk("fcTL", data);
}

// A second frame's data after the default image, as an APNG holds it.
Bytes FrameData(std::uint32_t sequence) {
    Bytes data(4);
    StoreBigEndian(data.data(), sequence);
    const Bytes deflated = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    data.insert(data.end(), deflated.begin(), deflated.end());
    return Chunk("fdAT", data);
}

Bytes Text(std::size_t bytes) {
    Bytes data = {'k', 0};
    data.resize(bytes, 'v');
    return Chunk("tEXt", data);
}

// The rows of a picture whose image data is `parts` IDAT chunks.
Bytes SplitImageData(const Bytes& file, std::size_t parts) {
    const std::vector<ChunkAt> chunks = ChunksOf(file);
    Bytes data, out(file.begin(), file.begin() + 8);
    for (const ChunkAt& chunk : chunks)
        if (chunk.type == "IDAT")
            data.insert(data.end(), file.begin() + chunk.offset + 8, file.begin() + chunk.offset + 8 + chunk.length);
    bool written = false;
    for (const ChunkAt& chunk : chunks) {
        if (chunk.type != "IDAT") {
            out.insert(out.end(), file.begin() + chunk.offset, file.begin() + chunk.offset + 12 + chunk.length);
        } else if (!written) {
            written = true;
            const std::size_t piece = (data.size() + parts - 1) / parts;
            for (std::size_t at = 0; at < data.size(); at += piece) {
                const Bytes part = Chunk("IDAT", Bytes(data.begin() + at, data.begin() + std::min(at + piece, data.size())));
                out.insert(out.end(), part.begin(), part.end());
            }
        }
    }
    return out;
}

// Counts what the decoder reads, and how often it goes back to the start.
class CountingInputStream final : public zelvane::InputStream {
public:
    explicit CountingInputStream(const Bytes& file) : m_memory(file.data(), file.size()) {}
    std::size_t Read(void* buffer, std::size_t bytes) override {
        const std::size_t got = m_memory.Read(buffer, bytes);
        m_read += got;
        return got;
    }
    void Rewind() override {
        ++m_rewinds;
        m_memory.Rewind();
    }
    bool Seek(std::uint64_t offset) override { return m_memory.Seek(offset); }
    std::uint64_t Size() const override { return m_memory.Size(); }
    std::size_t bytesRead() const { return m_read; }
    int rewinds() const { return m_rewinds; }
    void Reset() { m_read = 0, m_rewinds = 0; }

private:
    zelvane::MemoryInputStream m_memory;
    std::size_t m_read = 0;
    int m_rewinds = 0;
};

// The fast path's outcome, checked to read the file once after opening it:
// never rewound for libpng to decode it again.
Outcome DecodeInOnePass(const Bytes& file) {
    auto owned = std::make_unique<CountingInputStream>(file);
    CountingInputStream& counting = *owned;
    std::unique_ptr<zelvane::InputStream> input = std::move(owned);
    Outcome outcome;
    // The reader owns the input once it takes the file: it outlives the checks.
    std::unique_ptr<zelvane::PictureReader> reader;
    try {
        reader = zelvane::OpenFastPngPicture(input, zelvane::DecodeLimits{});
        outcome.taken = reader != nullptr;
        if (!reader)
            return outcome;
        counting.Reset();
        outcome.orientation = reader->StoredOrientation();
        outcome.picture = reader->DecodeResized(reader->SourceWidth(), reader->SourceHeight());
    } catch (const ConversionError& e) {
        outcome.refusal = e.what();
    }
    EXPECT_EQ(counting.rewinds(), 0) << "handed to libpng to decode again";
    EXPECT_LE(counting.bytesRead(), file.size());
    return outcome;
}

const PngSpec kPlainSpec{kKinds[5], PNG_ALL_FILTERS, false, 67, 45, false};

// Adobe RGB (1998)'s primaries and D65 white, gamma 2.2: it moves every colour.
Bytes WideGamutProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The zlib stream as an iCCP holds it after the name and method byte.
Bytes Deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes ProfileChunk(const Bytes& deflated) {
    Bytes data = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    data.insert(data.end(), deflated.begin(), deflated.end());
    return Chunk("iCCP", data);
}

// A profile whose stored size is `bytes`, past the cap when large.
Bytes ProfileOfSize(std::size_t bytes) {
    Bytes profile = WideGamutProfile();
    profile.resize(bytes, 0);
    StoreBigEndian(profile.data(), static_cast<std::uint32_t>(bytes));
    return profile;
}

// The pixels once the reader's profile is applied as the decoder applies
// it, and the warning it writes ("" for none).
struct ConvertedOutcome {
    Outcome outcome;
    std::string warning;
};

ConvertedOutcome DecodeConverted(const Bytes& file, bool fastPath) {
    ConvertedOutcome converted;
    Outcome& outcome = converted.outcome;
    try {
        std::unique_ptr<zelvane::InputStream> input =
            std::make_unique<zelvane::MemoryInputStream>(file.data(), file.size());
        std::unique_ptr<zelvane::PictureReader> reader;
        if (fastPath)
            reader = zelvane::OpenFastPngPicture(input, zelvane::DecodeLimits{});
        outcome.taken = reader != nullptr;
        if (!reader)
            reader = zelvane::OpenPngPicture(std::move(input), zelvane::DecodeLimits{});
        const zelvane::StoredProfile profile = reader->ColourProfile();
        std::string problem = profile.problem;
        std::unique_ptr<zelvane::RowColours> colours;
        if (!profile.bytes.empty())
            colours = zelvane::SrgbConversion(profile.bytes, problem, profile.greyPicture);
        if (!problem.empty())
            converted.warning = zelvane::IgnoredProfileWarning(problem);
        const zelvane::ScopedRowColours scope(colours.get());
        outcome.picture = reader->DecodeResized(reader->SourceWidth(), reader->SourceHeight());
    } catch (const ConversionError& e) {
        outcome.refusal = e.what();
    }
    return converted;
}

// A profile libpng weighs as one of the sRGB profiles it knows, by the
// length and intent of one of them, whose bytes then differ.
Bytes ProfileOfKnownSrgbLength() {
    Bytes profile = ProfileOfSize(3024);
    StoreBigEndian(profile.data() + 64, 1);  // media-relative, as that profile's
    return profile;
}

struct ProfileCase {
    std::string name;
    Bytes file;
    bool converted;       // the pixels moved by the profile, not the stored ones
    std::string warning;  // as the libpng reader's route gives it
};

// Every iCCP is the fast path's to decode (so a bomb with one is never
// libpng's row calls), and libpng's verdict on the colour chunks is the fast
// path's: the profile used or ignored, its warning, whatever the chunks'
// damage, number and order.
TEST(PngFastPath, ColourProfilesGiveLibpngsConvertedPixelsAndWarnings) {
    const Bytes plain = WritePng(kPlainSpec);
    const Bytes sound = ProfileChunk(Deflated(WideGamutProfile()));
    Bytes cut = Deflated(WideGamutProfile());
    cut.resize(cut.size() / 2);
    const Bytes cutChunk = ProfileChunk(cut);
    Bytes wrongAdler = Deflated(WideGamutProfile());
    wrongAdler.back() ^= 0x01;
    const Bytes srgb = Chunk("sRGB", {0});
    const std::string kept = "); the stored colours are kept";
    const ProfileCase cases[] = {
        {"an iCCP before the image data", Inserted(plain, sound, false), true, ""},
        {"an iCCP, then text chunks", Inserted(plain, Joined({sound, Text(10)}), false), true, ""},
        {"an iCCP after the image data does not count", Inserted(plain, sound, true), false, ""},
        {"an iCCP with a bad CRC, which libpng only warns of", Inserted(plain, WithBadCrc(sound), false), true, ""},
        {"two sound iCCP chunks: libpng holds the second", Inserted(plain, Joined({sound, sound}), false), true, ""},
        {"a sound iCCP, then a damaged one", Inserted(plain, Joined({sound, cutChunk}), false), false,
         "warning: colour profile ignored (damaged: unexpected zlib return code" + kept},
        {"a damaged iCCP, then a sound one", Inserted(plain, Joined({cutChunk, sound}), false), false,
         "warning: colour profile ignored (damaged: unexpected zlib return code" + kept},
        {"an sRGB chunk, then an iCCP", Inserted(plain, Joined({srgb, sound}), false), false,
         "warning: colour profile ignored (damaged: too many profiles" + kept},
        {"an iCCP, then an sRGB chunk: the picture is sRGB", Inserted(plain, Joined({sound, srgb}), false), false,
         ""},
        {"an iCCP stream cut short", Inserted(plain, cutChunk, false), false,
         "warning: colour profile ignored (damaged: unexpected zlib return code" + kept},
        {"an iCCP stream with a wrong Adler-32", Inserted(plain, ProfileChunk(wrongAdler), false), true, ""},
        {"an iCCP of fewer than 92 bytes",
         Inserted(plain, Chunk("iCCP", Joined({{'n', 0, 0}, Deflated(Bytes(8, 0))})), false), false,
         "warning: colour profile ignored (damaged: too short" + kept},
        {"an iCCP past the 4 MB cap", Inserted(plain, ProfileChunk(Deflated(ProfileOfSize(5 << 20))), false), false,
         "warning: colour profile ignored (larger than 4 MB" + kept},
        {"an iCCP of a known sRGB profile's length and intent, edited",
         Inserted(plain, ProfileChunk(Deflated(ProfileOfKnownSrgbLength())), false), true, ""},
    };
    const Picture stored = *DecodeWithLibpng(plain).picture;
    for (const ProfileCase& row : cases) {
        SCOPED_TRACE(row.name);
        const ConvertedOutcome libpng = DecodeConverted(row.file, false);
        const ConvertedOutcome fast = DecodeConverted(row.file, true);
        ASSERT_TRUE(libpng.outcome.picture) << libpng.outcome.refusal;
        ASSERT_TRUE(fast.outcome.picture) << fast.outcome.refusal;
        EXPECT_TRUE(fast.outcome.taken) << "left to libpng's rows";
        EXPECT_TRUE(SamePixels(*libpng.outcome.picture, *fast.outcome.picture)) << "not libpng's converted pixels";
        EXPECT_EQ(!SamePixels(*fast.outcome.picture, stored), row.converted) << "converted or stored, wrongly";
        EXPECT_EQ(fast.warning, libpng.warning);
        EXPECT_EQ(libpng.warning, row.warning);
        EXPECT_TRUE(DecodeInOnePass(row.file).picture);
    }
}

struct ChunkCase {
    std::string name;
    Bytes file;
    zelvane::Orientation orientation;  // as libpng's reader gives it
};

// Files libpng decodes, warnings aside: the fast path takes each and gives
// libpng's pixels and orientation, so a bomb among them is never decoded
// by libpng's row calls.
TEST(PngFastPath, ChunksLibpngSkipsAreTakenWithLibpngsOutcome) {
    using zelvane::Orientation;
    const Bytes plain = WritePng(kPlainSpec);
    const Bytes big(9 * 1024 * 1024, 0);
    Bytes flood;
    for (int i = 0; i < 300; ++i)
        flood = Joined({flood, Text(8)});
    const ChunkCase cases[] = {
        {"acTL and fcTL before the image data, a second frame after it",
         Inserted(Inserted(plain, Joined({AnimationControl(2), FrameControl(0, 67, 45)}), false),
                  Joined({FrameControl(1, 67, 45), FrameData(2)}), true),
         Orientation::Normal},
        {"eXIf turned right", Inserted(plain, ExifChunk(6), false), Orientation::Rotate90},
        {"eXIf with a bad CRC", Inserted(plain, WithBadCrc(ExifChunk(6)), false), Orientation::Rotate90},
        {"two eXIf chunks, the first counts", Inserted(plain, Joined({ExifChunk(8), ExifChunk(6)}), false),
         Orientation::Rotate270},
        {"eXIf past libpng's chunk limit, then one it holds",
         Inserted(plain, Joined({Chunk("eXIf", big), ExifChunk(3)}), false), Orientation::Rotate180},
        {"eXIf after the image data", Inserted(plain, ExifChunk(6), true), Orientation::Normal},
        {"tEXt with a bad CRC before the image data", Inserted(plain, WithBadCrc(Text(10)), false),
         Orientation::Normal},
        {"300 text chunks before the image data", Inserted(plain, flood, false), Orientation::Normal},
        {"a 9 MB chunk before the image data", Inserted(plain, Chunk("zzZz", big), false), Orientation::Normal},
        {"after the image data: a tEXt with a bad CRC, an unknown critical chunk, 9 MB of text",
         Inserted(plain, Joined({WithBadCrc(Text(10)), Chunk("ABCD", {1, 2}), Chunk("tEXt", big)}), true),
         Orientation::Normal},
    };
    for (const ChunkCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(ExpectSameOutcome(row.file, row.name)) << "left to libpng";
        EXPECT_EQ(DecodeWithLibpng(row.file).orientation, row.orientation);
        EXPECT_TRUE(DecodeInOnePass(row.file).picture);
    }
}


struct DamageCase {
    std::string name;
    Bytes file;
    std::string refusal;  // libpng's
};

Bytes WithIdatCrcFlipped(Bytes file, std::size_t index) {
    std::vector<ChunkAt> idats;
    for (const ChunkAt& chunk : ChunksOf(file))
        if (chunk.type == "IDAT")
            idats.push_back(chunk);
    const ChunkAt& chunk = idats[std::min(index, idats.size() - 1)];
    file[chunk.offset + 8 + chunk.length] ^= 0x01;
    return file;
}

Bytes WithAdlerFlipped(Bytes file) {
    std::vector<ChunkAt> chunks = ChunksOf(file);
    const auto last = std::find_if(chunks.rbegin(), chunks.rend(), [](const ChunkAt& c) { return c.type == "IDAT"; });
    file[last->offset + 8 + last->length - 1] ^= 0x01;
    FixCrc(file, *last);
    return file;
}

// Damage libpng refuses: the fast path refuses it in the same words while
// reading the file once, never handing it to libpng to decode again.
TEST(PngFastPath, DamageIsRefusedInLibpngsWordsInOnePass) {
    const Bytes plain = WritePng(kPlainSpec);
    const Bytes split = SplitImageData(plain, 5);
    const Bytes large = WritePng(LargeSpecs()[0]);
    const Bytes iend = Chunk("IEND", {});
    const Bytes noEnd(plain.begin(), plain.end() - static_cast<std::ptrdiff_t>(iend.size()));
    const Bytes text = Text(100);
    const Bytes halfText(text.begin(), text.begin() + 50);
    const DamageCase cases[] = {
        {"bad CRC in the first of 5 IDATs", WithIdatCrcFlipped(split, 0), "cannot decode (IDAT: CRC error)"},
        {"bad CRC in the middle IDAT", WithIdatCrcFlipped(split, 2), "cannot decode (IDAT: CRC error)"},
        {"bad CRC in the last IDAT", WithIdatCrcFlipped(split, 4), "cannot decode (IDAT: CRC error)"},
        {"bad CRC in the last IDAT, inflated on a second thread", WithIdatCrcFlipped(large, 1000),
         "cannot decode (IDAT: CRC error)"},
        {"wrong Adler-32", WithAdlerFlipped(plain), "cannot decode (IDAT: incorrect data check)"},
        {"wrong Adler-32 and bad CRC", WithIdatCrcFlipped(WithAdlerFlipped(split), 4),
         "cannot decode (IDAT: incorrect data check)"},
        {"wrong Adler-32, inflated on a second thread", WithAdlerFlipped(large),
         "cannot decode (IDAT: incorrect data check)"},
        {"bad CRC in a critical chunk after the image data", Joined({noEnd, WithBadCrc(Chunk("ABCD", {})), iend}),
         "cannot decode (ABCD: CRC error)"},
        {"bad CRC in IEND", Joined({noEnd, WithBadCrc(iend)}), "cannot decode (IEND: CRC error)"},
        {"cut after the image data", noEnd, "cannot decode (file ends early)"},
        {"cut in a chunk after the image data", Joined({noEnd, halfText}),
         "cannot decode (file ends early)"},
    };
    for (const DamageCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeWithLibpng(row.file).refusal, row.refusal);
        const Outcome fast = DecodeInOnePass(row.file);
        EXPECT_TRUE(fast.taken) << "left to libpng";
        EXPECT_EQ(fast.refusal, row.refusal);
    }
}

// ---- Files we have ----------------------------------------------------------

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> PngFilesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file(error) && extension == ".png")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PngFastPath, EveryPngWeHaveAndItsDamagedCopiesGiveLibpngsOutcome) {
    std::vector<std::filesystem::path> files = PngFilesUnder(ZELVANE_SOURCE_PICTURES);
    const std::vector<std::filesystem::path> regressions = PngFilesUnder(ZELVANE_FUZZ_REGRESSIONS);
    files.insert(files.end(), regressions.begin(), regressions.end());
    if (const char* corpus = std::getenv("ZELVANE_FUZZ_CORPUS")) {
        const std::vector<std::filesystem::path> fuzzed = PngFilesUnder(corpus);
        files.insert(files.end(), fuzzed.begin(), fuzzed.end());
    }
    if (files.empty())
        GTEST_SKIP() << "no PNG files: scripts/windows-libraries.sh unpacks the libraries' sources";
    int taken = 0;
    for (const auto& path : files) {
        Bytes file = ReadFile(path);
        if (ExpectSameOutcome(file, path.string())) {
            ++taken;
            ExpectSameOnDamagedCopies(file, path.string());
        }
        // Most of these files are small, written with a small zlib window:
        // declaring the full one lets the fast path try them too.
        const Bytes original = file;
        DeclareFullZlibWindow(file);
        const std::string widened = path.string() + " with the full zlib window";
        if (file != original && ExpectSameOutcome(file, widened)) {
            ++taken;
            ExpectSameOnDamagedCopies(file, widened);
        }
    }
    std::cout << files.size() << " PNG files, " << taken << " of them or their full-window copies taken by the fast path\n";
}

}  // namespace

#endif  // ZELVANE_PNG_FAST_PATH
