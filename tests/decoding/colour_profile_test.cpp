// Embedded colour profiles, for every format that carries one: the rows are
// converted to sRGB as Little CMS's own transform converts the stored
// pixels; a picture without a profile, one whose profile is damaged (with a
// warning) and one converted with keepColours keep the stored pixels. The
// profile is an Adobe-RGB-like one made here, so nothing is downloaded.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour_profile.h"
#include "fitted_picture.h"
#include "hostile_files.h"
#include "jpeg_files.h"
#include "panel_converter.h"
#include "picture_decoder.h"

namespace zelvane {
namespace {

using hostile::Bytes;

// Adobe RGB (1998)'s primaries and D65 white, gamma 2.2.
Bytes AdobeLikeProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels. The profile keeps its own copy, so the curve is freed
    // once, before the profile is saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer the call just reports the size needed; the second call, after the vector
    // has that size, writes the profile.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

Bytes SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// ICC profiles and PNG store numbers big-endian. The upper bytes are widened to unsigned before
// the shift, since a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Overwrites four existing bytes, highest first: 3144 (0x0C48) becomes 00 00 0C 48. AppendBe32
// makes the room before calling it.
void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void AppendBe32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    PutBe32(b, b.size() - 4, v);
}

// Writes the lowest bytes of v, lowest first, for TIFF and WebP: 34675 (0x8773) in 2 bytes becomes
// 73 87. Higher bytes that do not fit are dropped.
void AppendLe(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The profile's tag `signature`: where its data lies, as the tag table says.
std::size_t TagOffset(const Bytes& profile, const char* signature) {
    // The tag count follows the 128-byte header, and the 12-byte entries start at 132: signature,
    // data offset, data size. Entry 2 thus begins at 156.
    const std::uint32_t count = Be32(profile, 128);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 132 + 12 * std::size_t{i};
        // What is returned is the position of the table entry, not of the tag's data. Callers add
        // 4 to reach the data offset and 8 to reach the size.
        if (std::memcmp(profile.data() + entry, signature, 4) == 0)
            return entry;
    }
    throw std::runtime_error(std::string("no tag ") + signature);
}

// Every colour channel through its range, so matrix and curves both show.
Picture Gradients(std::int32_t width, std::int32_t height) {
    // Width and height must each be at least 2, or the divisions by width - 1 and height - 1
    // divide by zero. Red grows with x, green with y and blue with their sum, each from 0 in the
    // first corner to 255 in the last.
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 255 / (width - 1)),
                                    static_cast<std::uint8_t>(y * 255 / (height - 1)),
                                    static_cast<std::uint8_t>((x + y) * 255 / (width + height - 2))});
    return picture;
}

// --- a profile put into each format's file, by bytes -------------------------

Bytes PngChunk(const char* type, const Bytes& data) {
    // The type and data are joined first because the CRC covers both, while the length in front
    // counts the data alone.
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    Bytes whole;
    AppendBe32(whole, static_cast<std::uint32_t>(data.size()));
    whole.insert(whole.end(), chunk.begin(), chunk.end());
    AppendBe32(whole, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return whole;
}

// `cut` leaves the second half of the deflated profile out.
Bytes ProfileChunk(const Bytes& profile, bool cut = false) {
    // compressBound gives room for the worst case. compress2 then replaces packedSize with the
    // bytes really written, and the vector is cut down to that.
    uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()), 9);
    // The cut comes before PngChunk computes length and CRC, so the chunk itself is sound and the
    // damage shows when the profile is inflated.
    packed.resize(cut ? packedSize / 2 : packedSize);
    // The chunk's data opens with a profile name, the zero that ends it, and compression method 0
    // (deflate).
    Bytes data = {'i', 'c', 'c', 0, 0};
    data.insert(data.end(), packed.begin(), packed.end());
    return PngChunk("iCCP", data);
}

// `chunks` after the signature and IHDR.
Bytes PngWithChunks(const Picture& picture, const Bytes& chunks, bool interlaced) {
    Bytes png = hostile::PngOf(picture, interlaced);
    // 33 is the 8-byte signature plus the IHDR chunk of 25: length 4, type 4, data 13, CRC 4. An
    // iCCP chunk has to stand before the image data.
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return png;
}

Bytes PngWithProfile(const Picture& picture, const Bytes& profile, bool interlaced) {
    return PngWithChunks(picture, ProfileChunk(profile), interlaced);
}

// APP2 "ICC_PROFILE" segments of `chunkBytes` each, written in `order`
// (sequence numbers from 1); `count` as each segment states it.
Bytes JpegWithProfileChunks(const Bytes& plainJpeg, const Bytes& profile, std::size_t chunkBytes,
                            const std::vector<int>& order, int count) {
    Bytes jpeg = plainJpeg;
    Bytes segments;
    for (int sequence : order) {
        // Both ends are clamped to the profile: 560 bytes in chunks of 100 give chunk 6 the bytes
        // 500 to 559. For sequence 0 the unsigned product wraps to a huge number, the clamp turns
        // it into the profile's size, and the segment carries no profile bytes.
        const std::size_t begin = std::min(profile.size(), (sequence - 1) * chunkBytes);
        const std::size_t end = std::min(profile.size(), begin + chunkBytes);
        // The length counts its own 2 bytes, the 14 of name, sequence and count, and the data. It
        // must fit in 16 bits, so chunkBytes may be at most 65519 (65535 - 16).
        const std::size_t length = 2 + 14 + (end - begin);
        segments.insert(segments.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(length & 0xFF)});
        const char* name = "ICC_PROFILE";
        // Twelve bytes take in the string's closing zero, which is part of the marker's name.
        segments.insert(segments.end(), name, name + 12);
        segments.push_back(static_cast<std::uint8_t>(sequence));
        segments.push_back(static_cast<std::uint8_t>(count));
        segments.insert(segments.end(), profile.begin() + begin, profile.begin() + end);
    }
    // Right after the two-byte start-of-image marker, ahead of the picture's own segments.
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

Bytes JpegWithProfileChunks(const Picture& picture, const Bytes& profile, std::size_t chunkBytes,
                            const std::vector<int>& order, int count) {
    return JpegWithProfileChunks(hostile::JpegOf(picture, false), profile, chunkBytes, order, count);
}

// Chunks of 1000 bytes, written last first: sequence order is not file order.
Bytes JpegWithProfile(const Picture& picture, const Bytes& profile) {
    // Rounds up, so a last partial chunk counts: 2500 bytes make 3 chunks, written 3, 2, 1. A
    // reader that joined them in file order would get a scrambled profile.
    const int count = static_cast<int>((profile.size() + 999) / 1000);
    std::vector<int> order;
    for (int sequence = count; sequence >= 1; --sequence)
        order.push_back(sequence);
    return JpegWithProfileChunks(picture, profile, 1000, order, count);
}

// A new directory at the end, the old one's entries and the ICC tag (34675,
// the highest, so last in order), pointing at the profile appended before it.
Bytes TiffWithProfile(const Picture& picture, const Bytes& profile) {
    Bytes tiff = hostile::TiffOf(picture, false);
    // Reads the file as little-endian. It captures tiff by reference, so it sees the vector as it
    // stands at each call.
    const auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(tiff[at] | tiff[at + 1] << 8); };
    const std::uint32_t directory = le16(4) | le16(6) << 16;
    const std::uint32_t entries = le16(directory);
    // Takes the 12-byte entries that follow the 2-byte count, without the link to a next directory
    // behind them.
    Bytes old(tiff.begin() + directory + 2, tiff.begin() + directory + 2 + 12 * entries);
    // Padding to an even length keeps the offsets of the profile and of the new directory even, as
    // TIFF asks of them.
    if (tiff.size() % 2)
        tiff.push_back(0);
    const auto profileAt = static_cast<std::uint32_t>(tiff.size());
    tiff.insert(tiff.end(), profile.begin(), profile.end());
    if (tiff.size() % 2)
        tiff.push_back(0);
    const auto newDirectory = static_cast<std::uint32_t>(tiff.size());
    // The count comes first, then the old entries unchanged. Their offsets still hold because
    // nothing before this point in the file has moved.
    AppendLe(tiff, entries + 1, 2);
    tiff.insert(tiff.end(), old.begin(), old.end());
    AppendLe(tiff, 34675, 2);
    AppendLe(tiff, 7, 2);  // UNDEFINED
    // For type 7 the count is in bytes. A value longer than 4 bytes does not fit in the entry, so
    // the next field gives its position in the file.
    AppendLe(tiff, static_cast<std::uint32_t>(profile.size()), 4);
    AppendLe(tiff, profileAt, 4);
    // No further directory follows.
    AppendLe(tiff, 0, 4);
    // Points the header's first-directory field at the new directory. The old one stays in the
    // file, but nothing leads to it any more.
    for (int i = 0; i < 4; ++i)
        tiff[4 + i] = static_cast<std::uint8_t>(newDirectory >> (8 * i));
    return tiff;
}

// VP8X with the ICC flag, the ICCP chunk, then the simple file's image chunk.
Bytes WebpWithProfile(const Picture& picture, const Bytes& profile) {
    const Bytes simple = hostile::WebpOf(picture, hostile::WebpCoding::Lossless);
    Bytes chunks = {'V', 'P', '8', 'X'};
    // The VP8X payload is 10 bytes: 4 of flags and reserved bits, then 3 each for width and
    // height, both stored less one, so 40 is written as 39.
    AppendLe(chunks, 10, 4);
    chunks.insert(chunks.end(), {0x20, 0, 0, 0});
    AppendLe(chunks, static_cast<std::uint32_t>(picture.Width() - 1), 3);
    AppendLe(chunks, static_cast<std::uint32_t>(picture.Height() - 1), 3);
    chunks.insert(chunks.end(), {'I', 'C', 'C', 'P'});
    AppendLe(chunks, static_cast<std::uint32_t>(profile.size()), 4);
    chunks.insert(chunks.end(), profile.begin(), profile.end());
    // RIFF chunks start at even positions. The padding byte is not counted in the chunk's size,
    // which was written above.
    if (profile.size() % 2)
        chunks.push_back(0);
    // Skips the simple file's RIFF, size and WEBP, 12 bytes, and keeps its chunks.
    chunks.insert(chunks.end(), simple.begin() + 12, simple.end());
    Bytes riff = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: the 4 bytes of WEBP and the chunks, not the 8 bytes
    // before.
    AppendLe(riff, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    riff.insert(riff.end(), {'W', 'E', 'B', 'P'});
    riff.insert(riff.end(), chunks.begin(), chunks.end());
    return riff;
}

// Both functions must encode with the same settings. The tests compare their decoded pixels
// exactly, and for JPEG another coding would change the pixels even without a profile.
struct Format {
    const char* name;
    std::function<Bytes(const Picture&, const Bytes&)> withProfile;
    std::function<Bytes(const Picture&)> without;
};

std::vector<Format> Formats() {
    return {
        {"PNG", [](const Picture& p, const Bytes& icc) { return PngWithProfile(p, icc, false); },
         [](const Picture& p) { return hostile::PngOf(p, false); }},
        {"interlaced PNG", [](const Picture& p, const Bytes& icc) { return PngWithProfile(p, icc, true); },
         [](const Picture& p) { return hostile::PngOf(p, true); }},
        {"JPEG", JpegWithProfile, [](const Picture& p) { return hostile::JpegOf(p, false); }},
        {"TIFF", TiffWithProfile, [](const Picture& p) { return hostile::TiffOf(p, false); }},
        {"WebP", WebpWithProfile,
         [](const Picture& p) { return hostile::WebpOf(p, hostile::WebpCoding::Lossless); }},
    };
}

// The picture at its stored size, as the programs decode it.
Picture Decoded(const Bytes& file, bool keepColours) {
    StandardPictureDecoder decoder;
    std::unique_ptr<PictureReader> reader = decoder.OpenMemory(file.data(), file.size(), {});
    PictureFit fit = FitPicture(*reader, 0, 0);
    // Replaces the copied size with the source's own, so the rows come out unscaled and can be
    // compared pixel by pixel with the stored ones.
    fit.copy = {reader->SourceWidth(), reader->SourceHeight()};
    fit.keepColours = keepColours;
    return DecodeFittedPicture(*reader, fit);
}

struct Decoding {
    Picture picture;
    std::string warnings;
};

Decoding DecodedWithWarnings(const Bytes& file, bool keepColours = false) {
    testing::internal::CaptureStderr();
    Decoding result;
    try {
        result.picture = Decoded(file, keepColours);
    } catch (...) {
        // GoogleTest allows one stderr capture at a time, so the capture is ended before the
        // exception goes on; otherwise the next call to this function would abort the test
        // program.
        testing::internal::GetCapturedStderr();
        throw;
    }
    result.warnings = testing::internal::GetCapturedStderr();
    return result;
}

// Little CMS's own conversion of `stored`, as a viewer makes it.
Picture ConvertedByLcms(const Picture& stored, const Bytes& profile) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The tests allow no differing pixel against this result, so the intent and the black point
    // flag are part of what they demand of the decoder.
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    Picture converted(stored.Width(), stored.Height());
    for (std::int32_t y = 0; y < stored.Height(); ++y)
        for (std::int32_t x = 0; x < stored.Width(); ++x) {
            const Rgb in = stored.PixelAt(x, y);
            Rgb out;
            // Hands the Rgb structs over as TYPE_RGB_8, which relies on them being three bytes in
            // the order red, green, blue.
            cmsDoTransform(transform, &in, &out, 1);
            converted.SetPixel(x, y, out);
        }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return converted;
}

// Loops over the size of a alone, so b must be at least as large. ExpectSame checks the sizes
// first; the direct calls compare two decodes of the same file.
int DifferingPixels(const Picture& a, const Picture& b) {
    int differ = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x)
            differ += !(a.PixelAt(x, y) == b.PixelAt(x, y));
    return differ;
}

void ExpectSame(const Picture& actual, const Picture& expected, const std::string& what) {
    ASSERT_EQ(actual.Width(), expected.Width()) << what;
    ASSERT_EQ(actual.Height(), expected.Height()) << what;
    EXPECT_EQ(DifferingPixels(actual, expected), 0) << what;
}

TEST(ColourProfile, EachFormatsProfileConvertsItsRowsAsLittleCmsDoes) {
    // Of the 960 pixels more than 480 must change, so a decoder that ignored the profile could not
    // pass by leaving the rows as stored.
    const Picture source = Gradients(40, 24);
    const Bytes adobe = AdobeLikeProfile();
    for (const Format& format : Formats()) {
        const Bytes file = format.withProfile(source, adobe);
        const Decoding converted = DecodedWithWarnings(file);
        // The expected picture is built from this decode of the same file, not from source: JPEG's
        // losses are then on both sides and the conversion alone is compared.
        const Picture stored = Decoded(file, true);
        ExpectSame(converted.picture, ConvertedByLcms(stored, adobe), format.name);
        EXPECT_EQ(converted.warnings, "") << format.name;
        // Adobe RGB's greens and reds lie far outside sRGB: most pixels move.
        EXPECT_GT(DifferingPixels(converted.picture, stored), source.Width() * source.Height() / 2) << format.name;
        // Without the profile, the same pixels as kept.
        ExpectSame(Decoded(format.without(source), false), stored, std::string(format.name) + " without a profile");
    }
}

// Damaged profiles, each as every format carries it: the stored pixels and
// a warning naming the profile; never a crash or a refusal.
TEST(ColourProfile, DamagedProfilesAreIgnoredWithAWarning) {
    const Picture source = Gradients(16, 8);
    const Bytes adobe = AdobeLikeProfile();
    // Works on a copy, so each case starts from the sound profile and has one kind of damage.
    const auto damaged = [&](const std::function<void(Bytes&)>& damage) {
        Bytes profile = adobe;
        damage(profile);
        return profile;
    };
    // Some cases cut or replace the profile, others spoil one field: the size at byte 0, a tag's
    // size at entry + 8, or the tag count at 128. A count of 0x0FFFFFFF times 12 bytes an entry is
    // 3,221,225,460, beyond a signed 32-bit number.
    const struct {
        const char* name;
        Bytes profile;
    } cases[] = {
        {"cut short", Bytes(adobe.begin(), adobe.begin() + static_cast<std::ptrdiff_t>(adobe.size() / 2))},
        {"a size larger than stored", damaged([](Bytes& p) { PutBe32(p, 0, static_cast<std::uint32_t>(p.size() * 4)); })},
        {"a curve of no known type", damaged([](Bytes& p) {
             // The entry's second field says where the tag's data starts, and the first four bytes
             // there name its type. Overwriting them leaves the tag table sound and makes the
             // curves unreadable.
             for (const char* tag : {"rTRC", "gTRC", "bTRC"})
                 std::memcpy(p.data() + Be32(p, TagOffset(p, tag) + 4), "junk", 4);
         })},
        {"an absurd tag size", damaged([](Bytes& p) { PutBe32(p, TagOffset(p, "rXYZ") + 8, 0x7FFFFFF0u); })},
        {"an absurd tag count", damaged([](Bytes& p) { PutBe32(p, 128, 0x0FFFFFFFu); })},
        {"not a profile", Bytes(adobe.size(), 0xA5)},
    };
    for (const Format& format : Formats()) {
        for (const auto& c : cases) {
            const std::string what = std::string(format.name) + ", " + c.name;
            const Bytes file = format.withProfile(source, c.profile);
            // Declared outside the assertion because the macro runs its statement in a block of
            // its own, and the result is needed afterwards.
            Decoding decoded;
            ASSERT_NO_THROW(decoded = DecodedWithWarnings(file)) << what;
            ExpectSame(decoded.picture, Decoded(format.without(source), false), what);
            // Looks for the common opening of the warning, since the reason in brackets may differ
            // between cases and formats.
            EXPECT_NE(decoded.warnings.find("warning: colour profile ignored ("), std::string::npos)
                << what << ": " << decoded.warnings;
        }
    }
}

TEST(ColourProfile, AProfileLargerThanTheCapIsIgnoredUnread) {
    const Picture source = Gradients(16, 8);
    Bytes huge = AdobeLikeProfile();
    huge.resize(kMaxColourProfileBytes + 1);
    // The header's size field is made to agree with the padded length, so the size itself is what
    // stands out about this profile, not a mismatch.
    PutBe32(huge, 0, static_cast<std::uint32_t>(huge.size()));
    // 65 segments of 65519 bytes hold up to 4,258,735 bytes. If the cap grows past that, the order
    // and the count must grow too, or the JPEG would carry just part of the profile. In the PNG
    // the zero padding deflates to little, so the chunk is far smaller than the profile it holds.
    const Bytes files[] = {JpegWithProfileChunks(source, huge, 65519, [] {
                               std::vector<int> order;
                               for (int i = 1; i <= 65; ++i)
                                   order.push_back(i);
                               return order;
                           }(), 65),
                           TiffWithProfile(source, huge), WebpWithProfile(source, huge),
                           PngWithProfile(source, huge, false)};
    for (const Bytes& file : files) {
        const Decoding decoded = DecodedWithWarnings(file);
        EXPECT_NE(decoded.warnings.find("warning: colour profile ignored ("), std::string::npos) << decoded.warnings;
        // Compares with the same file decoded with keepColours, which sets the JPEG's losses
        // aside.
        EXPECT_EQ(DifferingPixels(decoded.picture, Decoded(file, true)), 0);
    }
}

// The JPEG's chunks: numbered wrongly, twice, or one missing.
TEST(ColourProfile, JpegChunksOutOfSequenceAreDamage) {
    const Picture source = Gradients(16, 8);
    const Bytes adobe = AdobeLikeProfile();
    // Rounds up to whole chunks of 100 bytes. The count and count + 1 are each written as one
    // byte, so the profile must stay within 25,400 bytes for this test to mean what it says.
    const int count = static_cast<int>((adobe.size() + 99) / 100);
    std::vector<int> all;
    for (int i = 1; i <= count; ++i)
        all.push_back(i);
    std::vector<int> missing = all;
    // Takes out chunk 2 while the segments still state the full count, so the gap lies in the
    // middle.
    missing.erase(missing.begin() + 1);
    std::vector<int> twice = all;
    // Chunk 2 comes again at the end. No number is missing, so the repeat is the one thing wrong.
    twice.push_back(2);
    std::vector<int> zero = all;
    // Chunk 0 carries no profile bytes, and chunks 1 to count are complete; the number alone makes
    // it damage.
    zero.push_back(0);
    const struct {
        const char* name;
        Bytes file;
        const char* warning;
    } cases[] = {
        {"a chunk missing", JpegWithProfileChunks(source, adobe, 100, missing, count), "a chunk is missing"},
        {"a chunk twice", JpegWithProfileChunks(source, adobe, 100, twice, count), "chunk 2 twice"},
        {"chunk 0", JpegWithProfileChunks(source, adobe, 100, zero, count), "a chunk numbered 0"},
        {"a count of more", JpegWithProfileChunks(source, adobe, 100, all, count + 1), "a chunk is missing"},
    };
    const Picture stored = Decoded(hostile::JpegOf(source, false), false);
    for (const auto& c : cases) {
        const Decoding decoded = DecodedWithWarnings(c.file);
        ExpectSame(decoded.picture, stored, c.name);
        EXPECT_NE(decoded.warnings.find(c.warning), std::string::npos) << c.name << ": " << decoded.warnings;
    }
    // In order, in 100-byte chunks, it converts.
    const Decoding good = DecodedWithWarnings(JpegWithProfileChunks(source, adobe, 100, all, count));
    // The counterpart to the cases above: the same splitter with correct numbers converts without
    // a warning, so the refusals do not come from the small chunks.
    EXPECT_EQ(good.warnings, "");
    ExpectSame(good.picture, ConvertedByLcms(stored, adobe), "in order");
}

TEST(ColourProfile, KeepColoursKeepsTheStoredPixels) {
    const Picture source = Gradients(24, 16);
    for (const Format& format : Formats()) {
        // The file carries a sound profile that would change the pixels, so equality with the
        // plain file shows that keepColours really switched the conversion off.
        const Bytes file = format.withProfile(source, AdobeLikeProfile());
        ExpectSame(Decoded(file, true), Decoded(format.without(source), false), format.name);
    }
}

// A panel's data, fitted or filled, is made from the profile's colours as
// the .zlv is, and from the stored ones with keepColours.
TEST(ColourProfile, EveryPanelFitTakesTheProfileOrKeepsTheStoredColours) {
    const Picture source = Gradients(48, 24);
    const Bytes profiled = PngWithProfile(source, AdobeLikeProfile(), false);
    // No extra chunks, and PNG is lossless, so this file and the profiled one hold the same stored
    // pixels.
    const Bytes plain = PngWithChunks(source, {}, false);
    // Opens a fresh reader for each call, so no decode depends on an earlier one, and returns just
    // the panel's bytes for comparison.
    const auto data = [](const Bytes& file, bool fill, bool keepColours) {
        StandardPictureDecoder decoder;
        const std::unique_ptr<PictureReader> reader = decoder.OpenMemory(file.data(), file.size(), {});
        PanelConvertOptions options;
        options.panel = ParsePanel("st7735");
        options.fill = fill;
        options.convert.keepColours = keepColours;
        return ConvertForPanel(*reader, options).data;
    };
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "fill" : "fit");
        EXPECT_EQ(data(profiled, fill, true), data(plain, fill, false));
        // Without this check the line above would also pass if the panel converter never applied a
        // profile.
        EXPECT_NE(data(profiled, fill, false), data(plain, fill, false));
    }
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// PNG's colour chunks in the numbers and orders libpng weighs: whichever PNG
// reader decodes the rows, the profile libpng holds converts them, and one it
// refuses leaves the stored pixels with a warning.
TEST(ColourProfile, PngColourChunksAreWeighedAsLibpngWeighsThem) {
    const Picture source = Gradients(24, 16);
    const Bytes adobe = AdobeLikeProfile();
    Bytes knownLength = adobe;  // the length and intent of an sRGB profile libpng knows, other bytes
    // Pads with zeros to 3144 bytes; the size field at 0 is set to match, and the rendering intent
    // at 64 to 0, perceptual. The colours are still those of the Adobe-like profile, so taking it
    // for sRGB by its length would leave the pixels wrongly unconverted.
    knownLength.resize(3144, 0);
    PutBe32(knownLength, 0, 3144);
    PutBe32(knownLength, 64, 0);
    const Bytes srgb = PngChunk("sRGB", {0});
    const struct {
        const char* name;
        Bytes chunks;
        // Points at adobe or knownLength above, which outlive the table.
        const Bytes* convertedBy;  // null: the stored pixels
        const char* warning;       // "" for none
    } cases[] = {
        {"a second profile: libpng holds it", Joined({ProfileChunk(SrgbProfile()), ProfileChunk(adobe)}), &adobe, ""},
        {"a sound profile, then a damaged one", Joined({ProfileChunk(adobe), ProfileChunk(adobe, true)}), nullptr,
         "warning: colour profile ignored (damaged: "},
        {"a damaged profile, then a sound one", Joined({ProfileChunk(adobe, true), ProfileChunk(adobe)}), nullptr,
         "warning: colour profile ignored (damaged: "},
        {"an sRGB chunk, then a profile", Joined({srgb, ProfileChunk(adobe)}), nullptr,
         "warning: colour profile ignored (damaged: too many profiles); the stored colours are kept\n"},
        {"a profile, then an sRGB chunk: sRGB", Joined({ProfileChunk(adobe), srgb}), nullptr, ""},
        {"a profile of a known sRGB length", ProfileChunk(knownLength), &knownLength, ""},
    };
    // Runs each case on a plain and an interlaced file, so both ways of decoding rows must come to
    // the same decision about the profile.
    for (const bool interlaced : {false, true}) {
        const Picture stored = Decoded(hostile::PngOf(source, interlaced), false);
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (interlaced ? ", interlaced" : "");
            const Decoding decoded = DecodedWithWarnings(PngWithChunks(source, c.chunks, interlaced));
            ExpectSame(decoded.picture, c.convertedBy ? ConvertedByLcms(stored, *c.convertedBy) : stored, what);
            // An expected warning must open the captured text, as the backward search from 0
            // matches there alone; a case without one must print nothing.
            if (*c.warning)
                EXPECT_EQ(decoded.warnings.rfind(c.warning, 0), 0u) << what << ": " << decoded.warnings;
            else
                EXPECT_EQ(decoded.warnings, "") << what;
        }
    }
}

// A grey profile of gamma 1.0: every grey but black and white moves.
Bytes LinearGreyProfile() {
    // Gamma 1.0 takes the stored value as linear light, so a middle grey of 128 comes out near 188
    // in sRGB. The curve can be freed early because the profile has its own copy.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An 8-bit grey PNG of the picture's red, by libpng.
Bytes GreyPng(const Picture& picture, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng passes each piece of output to this function, which appends it to the vector given as
    // the I/O pointer. No flush function is needed for memory.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_GRAY, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Allocated at full size before any row pointer is taken; growing it later would leave the
    // pointers dangling.
    std::vector<png_byte> rows(static_cast<std::size_t>(picture.Width()) * picture.Height());
    std::vector<png_bytep> pointers;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            rows[static_cast<std::size_t>(y) * picture.Width() + x] = picture.PixelAt(x, y).red;
        pointers.push_back(rows.data() + static_cast<std::size_t>(y) * picture.Width());
    }
    // Gets the whole picture at once, so libpng makes the passes over the rows that interlacing
    // needs by itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Little CMS's conversion of a grey picture (its red) by a grey profile.
Picture GreyConvertedByLcms(const Picture& stored, const Bytes& profile) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    Picture converted(stored.Width(), stored.Height());
    for (std::int32_t y = 0; y < stored.Height(); ++y)
        for (std::int32_t x = 0; x < stored.Width(); ++x) {
            // In a decoded grey picture the three channels are equal, so red stands for the grey
            // value, one byte as TYPE_GRAY_8 expects.
            const std::uint8_t grey = stored.PixelAt(x, y).red;
            Rgb out;
            cmsDoTransform(transform, &grey, &out, 1);
            converted.SetPixel(x, y, out);
        }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return converted;
}

// A grey picture's grey profile converts its greys as Little CMS does, in
// each format that carries one for grey samples; on a colour picture (which
// libpng refuses, and a JPEG may carry) it is not used, the stored values kept.
TEST(ColourProfile, GreyProfilesConvertGreyPictures) {
    const Picture source = Gradients(40, 24);
    const Bytes grey = LinearGreyProfile();
    test_support::JpegCoding greyCoding;
    greyCoding.grey = true;
    const auto withIccp = [&](const Bytes& png) {
        Bytes file = png;
        const Bytes chunk = ProfileChunk(grey);
        file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
        return file;
    };
    // One segment, numbered 1 of 1, at the largest size a segment allows. A grey profile above
    // 65519 bytes would be cut here.
    const auto withApp2 = [&](const Bytes& jpeg) { return JpegWithProfileChunks(jpeg, grey, 65519, {1}, 1); };
    const struct {
        const char* name;
        Bytes plain;
        std::function<Bytes(const Bytes&)> withProfile;
    } cases[] = {
        {"grey PNG", GreyPng(source, false), withIccp},
        {"interlaced grey PNG", GreyPng(source, true), withIccp},
        {"grey JPEG", test_support::EncodeJpeg(source, greyCoding), withApp2},
    };
    for (const auto& c : cases) {
        const Bytes file = c.withProfile(c.plain);
        // The stored greys come from the profiled file itself, so the expected conversion starts
        // from exactly what the decoder read, JPEG losses included.
        const Picture stored = Decoded(file, true);
        const Decoding converted = DecodedWithWarnings(file);
        ExpectSame(converted.picture, GreyConvertedByLcms(stored, grey), c.name);
        EXPECT_EQ(converted.warnings, "") << c.name;
        EXPECT_GT(DifferingPixels(converted.picture, stored), source.Width() * source.Height() / 2) << c.name;
    }
    // A grey profile on a three-channel JPEG does not fit the samples. Unlike a damaged profile it
    // must be passed over silently, with the same rows as with keepColours and no warning.
    const Bytes colourJpeg = JpegWithProfileChunks(source, grey, 65519, {1}, 1);
    const Decoding colour = DecodedWithWarnings(colourJpeg);
    ExpectSame(colour.picture, Decoded(colourJpeg, true), "colour JPEG, grey profile");
    EXPECT_EQ(colour.warnings, "");
}

// An sRGB profile leaves the pixels (nearly) as they are: at most one level.
TEST(ColourProfile, AnSrgbProfileKeepsThePixelsWithinALevel) {
    const Picture source = Gradients(64, 48);
    // Compared with source directly, which works because PNG stores the pixels without loss.
    const Picture converted = Decoded(PngWithProfile(source, SrgbProfile(), false), false);
    int most = 0;
    for (std::int32_t y = 0; y < source.Height(); ++y)
        for (std::int32_t x = 0; x < source.Width(); ++x) {
            const Rgb a = converted.PixelAt(x, y), b = source.PixelAt(x, y);
            // Keeps the largest difference found in any channel. The bytes are widened to int
            // before subtracting, so 10 - 12 gives -2 and std::abs makes it 2 instead of wrapping.
            most = std::max({most, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
        }
    EXPECT_LE(most, 1);
}

}  // namespace
}  // namespace zelvane
