// HEIC, AVIF and JPEG XL through the programs' own road
// (StandardPictureDecoder), natively: each converts to what the library's
// own decoder tool gives as a PNG, cut copies are refused, sizes past the
// pixel limit or the memory budget are refused before decoding, and claims
// no file could back end in our words. The fixtures are made here by
// Debian's encoder tools (heif-enc, avifenc, cjxl: scripts/packages-test.txt).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "picture_decoder.h"
#include "png_writer.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zelvane-formats-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a tool of Debian's packages, failing the test with its name.
void RunTool(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(quiet.c_str()), 0) << command << " failed: scripts/setup.sh test installs the tools";
}

// Smooth ramps with a sharp-edged block: what a photo and a drawing show.
Picture Scene(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const bool block = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
            picture.SetPixel(x, y, block ? Rgb{230, 220, 40}
                                         : Rgb{static_cast<std::uint8_t>(x * 255 / width), 90,
                                               static_cast<std::uint8_t>(y * 255 / height)});
        }
    return picture;
}

std::unique_ptr<PictureReader> Open(const Bytes& file, const DecodeLimits& limits = {}) {
    StandardPictureDecoder decoder;
    return decoder.OpenMemory(file.data(), file.size(), limits);
}

std::string Refusal(const Bytes& file, const DecodeLimits& limits = {}) {
    try {
        Open(file, limits)->DecodeResized(0, 0);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

Picture DecodePngFile(const fs::path& path) {
    const Bytes png = ReadBytes(path);
    return Open(png)->DecodeResized(0, 0);
}

// The measure of two pictures: in levels of the panel's 16, the
// mean difference of a channel and the share of pixels 2 or more off.
struct Closeness {
    double meanLevels = 0;
    double farShare = 0;
};

Closeness Compare(const Picture& a, const Picture& b) {
    std::int64_t levels = 0, far = 0;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x) {
            const Rgb p = a.PixelAt(x, y), q = b.PixelAt(x, y);
            const int d[] = {std::abs(p.red / 16 - q.red / 16), std::abs(p.green / 16 - q.green / 16),
                             std::abs(p.blue / 16 - q.blue / 16)};
            levels += d[0] + d[1] + d[2];
            far += (d[0] >= 2 || d[1] >= 2 || d[2] >= 2) ? 1 : 0;
        }
    const double pixels = static_cast<double>(a.Width()) * a.Height();
    return {static_cast<double>(levels) / (3 * pixels), static_cast<double>(far) / pixels};
}

struct Format {
    const char* name;       // as --info and the messages say it
    const char* extension;
    const char* encode;     // {in} the PNG, {out} the file
    const char* reference;  // the library's own decoder: {in} the file, {out} a PNG
};

const Format kFormats[] = {
    {"HEIC", "heic", "heif-enc -q 90 -o {out} {in}", "heif-convert {in} {out}"},
    {"AVIF", "avif", "avifenc -s 8 --min 0 --max 20 {in} {out}", "avifdec {in} {out}"},
    {"JPEG XL", "jxl", "cjxl {in} {out} -d 1", "djxl {in} {out}"},
    {"JPEG XL", "jxl", "cjxl {in} {out} -d 0", "djxl {in} {out}"},  // lossless: modular
};

std::string Fill(std::string command, const fs::path& in, const fs::path& out) {
    command.replace(command.find("{in}"), 4, in.string());
    command.replace(command.find("{out}"), 5, out.string());
    return command;
}

// The format's file of `picture`, made by its encoder tool.
Bytes Encode(const Format& format, const Picture& picture, const TempFolder& folder) {
    const fs::path png = folder / "source.png", out = folder / (std::string("picture.") + format.extension);
    WriteBytes(png, EncodePng(picture));
    RunTool(Fill(format.encode, png, out));
    return ReadBytes(out);
}

TEST(HeifJxlReaders, EachConvertsToWhatItsLibrarysOwnToolGives) {
    TempFolder folder;
    const Picture source = Scene(131, 77);  // odd sides: chroma at the edges
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.encode);
        const Bytes file = Encode(format, source, folder);
        ASSERT_FALSE(file.empty());
        EXPECT_STREQ(PictureFormatName(file.data(), file.size()), format.name);
        const fs::path in = folder / (std::string("picture.") + format.extension), reference = folder / "reference.png";
        RunTool(Fill(format.reference, in, reference));
        const Picture theirs = DecodePngFile(reference);
        auto reader = Open(file);
        EXPECT_EQ(reader->SourceWidth(), 131);
        EXPECT_EQ(reader->SourceHeight(), 77);
        // Without a profile the rows are sRGB: nothing to convert, nothing to warn of.
        EXPECT_TRUE(reader->ColourProfile().bytes.empty());
        EXPECT_EQ(reader->ColourProfile().problem, "");
        const Picture ours = reader->DecodeResized(0, 0);
        ASSERT_EQ(ours.Width(), theirs.Width());
        ASSERT_EQ(ours.Height(), theirs.Height());
        const Closeness closeness = Compare(ours, theirs);
        EXPECT_LE(closeness.meanLevels, 0.1);
        EXPECT_LT(closeness.farShare, 0.01);
        // Row by row (Decode) as resized in one go (DecodeResized).
        auto rows = Open(file);
        RowSource& source = rows->Decode(0, 0);
        std::vector<Rgb> row(static_cast<std::size_t>(source.Width()));
        for (std::int32_t y = 0; y < source.Height(); ++y) {
            source.ReadRow(y, row.data());
            ASSERT_EQ(std::memcmp(row.data(), ours.Row(y), row.size() * sizeof(Rgb)), 0) << "row " << y;
        }
    }
}

TEST(HeifJxlReaders, CutCopiesAreRefused) {
    TempFolder folder;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.encode);
        const Bytes file = Encode(format, Scene(64, 48), folder);
        for (const std::size_t at : {std::size_t{10}, std::size_t{40}, file.size() / 2, file.size() - 1}) {
            SCOPED_TRACE(std::to_string(at) + " of " + std::to_string(file.size()));
            const std::string refusal = Refusal(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at)));
            EXPECT_EQ(refusal.rfind("cannot decode (", 0), 0u) << refusal;
        }
    }
}

TEST(HeifJxlReaders, SizesPastTheLimitsAreRefusedBeforeDecoding) {
    TempFolder folder;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.encode);
        const Bytes file = Encode(format, Scene(400, 300), folder);
        DecodeLimits limits;
        limits.maxPixels = 119999;
        EXPECT_EQ(Refusal(file, limits), "picture too large (400x300 is more than 119999 pixels)");
        MemoryBudget small(1024 * 1024);
        limits = DecodeLimits{kDefaultMaxPixels, &small};
        const std::string needs = std::string("picture too large (a 400x300 ") + format.name + " needs ";
        EXPECT_EQ(Refusal(file, limits).rfind(needs, 0), 0u) << Refusal(file, limits);
        MemoryBudget enough(64 * 1024 * 1024);
        limits = DecodeLimits{kDefaultMaxPixels, &enough};
        EXPECT_EQ(Open(file, limits)->DecodeResized(40, 30).Width(), 40);
        EXPECT_EQ(enough.InUse(), 0u) << "the grant outlived the decode";
    }
}

using test_support::AdobeLikeProfile;

// A profile the encoder carried over from a tagged PNG is the reader's:
// HEIF's as stored, JPEG XL's as libjxl describes the rows it gives (the
// stored one losslessly, one of its own making for the lossy XYB rows).
TEST(HeifJxlReaders, AnEmbeddedProfileIsTheReadersColourProfile) {
    TempFolder folder;
    const Bytes adobe = AdobeLikeProfile();
    WriteBytes(folder / "adobe.icc", adobe);
    WriteBytes(folder / "plain.png", EncodePng(Scene(64, 48)));
    RunTool("convert " + (folder / "plain.png").string() + " -profile " + (folder / "adobe.icc").string() + " " +
            (folder / "source.png").string());
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.encode);
        const fs::path out = folder / (std::string("tagged.") + format.extension);
        RunTool(Fill(format.encode, folder / "source.png", out));
        const StoredProfile profile = Open(ReadBytes(out))->ColourProfile();
        EXPECT_EQ(profile.problem, "");
        if (std::string(format.name) != "JPEG XL" || std::string(format.encode).find("-d 0") != std::string::npos) {
            EXPECT_TRUE(profile.bytes == adobe) << profile.bytes.size() << " bytes, not the stored " << adobe.size();
        } else {
            EXPECT_GT(profile.bytes.size(), 100u);
        }
    }
}

}  // namespace
}  // namespace zelvane
