// Our PNM and TGA readers against two libraries: every kind of PNM (text
// and binary, each range of samples), PAM, and every TGA layout (origins,
// depths, run-length coding) must give the rows GdkPixbuf gives where it
// reads the file, and ImageMagick's where it is installed (alpha dropped,
// colour kept, as our readers do). Without a platform decoder, as the
// browser runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "hostile_files.h"
#include "picture_decoder.h"
#include "pixbuf_reference.h"

namespace {

using hostile::Bytes;
using zelvane::Picture;
using zelvane::Rgb;

// Asymmetric and of distinct colours, whose samples fall between the
// levels of every range tried: flips, swaps and rounding all show.
Picture Asymmetric(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y,
                             {static_cast<std::uint8_t>(x * 41 + y * 3 + 7), static_cast<std::uint8_t>(y * 53 + x * 5 + 2),
                              static_cast<std::uint8_t>((x * 29 + y * 71) % 256)});
    return picture;
}

struct Decoded {
    Picture resized;  // DecodeResized at the picture's own size
    Picture rows;     // Decode's rows, top to bottom
};

Decoded DecodeWithOurs(const Bytes& file) {
    zelvane::StandardPictureDecoder decoder;
    Decoded decoded;
    decoded.resized = decoder.OpenMemory(file.data(), file.size(), {})->DecodeResized(0, 0);
    auto reader = decoder.OpenMemory(file.data(), file.size(), {});
    zelvane::RowSource& rows = reader->Decode(reader->SourceWidth(), reader->SourceHeight());
    decoded.rows = Picture(rows.Width(), rows.Height());
    for (std::int32_t y = 0; y < rows.Height(); ++y)
        rows.ReadRow(y, decoded.rows.Row(y));
    return decoded;
}

// ImageMagick's `convert` on the file, as 8-bit RGB; nothing when it is not
// installed or refuses the file.
std::optional<Picture> DecodeWithImageMagick(const Bytes& file, const std::string& name, std::int32_t width,
                                             std::int32_t height) {
    // The process's own name: two test runs side by side must not share the file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zelvane-reference-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    const std::string command = "convert '" + path.string() + "' -auto-orient -depth 8 rgb:- 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    Bytes rgb;
    std::uint8_t block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;)
        rgb.insert(rgb.end(), block, block + n);
    const int status = pclose(pipe);
    std::filesystem::remove(path);
    if (status != 0 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return std::nullopt;
    Picture picture(width, height);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
        picture.SetPixel(static_cast<std::int32_t>(i % static_cast<std::size_t>(width)),
                         static_cast<std::int32_t>(i / static_cast<std::size_t>(width)),
                         {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    return picture;
}

bool HasImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

void ExpectSamePicture(const Picture& ours, const Picture& theirs, const char* whose) {
    ASSERT_EQ(ours.Width(), theirs.Width()) << whose;
    ASSERT_EQ(ours.Height(), theirs.Height()) << whose;
    for (std::int32_t y = 0; y < ours.Height(); ++y)
        for (std::int32_t x = 0; x < ours.Width(); ++x) {
            const Rgb a = ours.PixelAt(x, y), b = theirs.PixelAt(x, y);
            if (a != b) {
                ADD_FAILURE() << "first difference at (" << x << "," << y << "): ours (" << int(a.red) << ","
                              << int(a.green) << "," << int(a.blue) << "), " << whose << " (" << int(b.red) << ","
                              << int(b.green) << "," << int(b.blue) << ")";
                return;
            }
        }
}

TEST(PnmTgaReadersVersusLibraries, EveryKindGivesTheLibrariesRows) {
    const bool imageMagick = HasImageMagick();
    for (const Picture& picture : {Asymmetric(6, 5), Asymmetric(37, 23)}) {
        for (const hostile::ValidFile& file : hostile::PnmTgaFiles(picture)) {
            SCOPED_TRACE(file.name + " of " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
            const Decoded ours = DecodeWithOurs(file.bytes);
            ExpectSamePicture(ours.rows, ours.resized, "our own rows");
            int references = 0;
            const bool pam = file.name.rfind("pam-", 0) == 0;
            const bool tga = file.name.rfind("tga-", 0) == 0;
            const bool fiveBitChannels = file.name.find("-16") != std::string::npos ||
                                         file.name.find("-15") != std::string::npos;
            if (!pam) {
                // GdkPixbuf reads no 15-bit TGA: the same bytes, marked as 16-bit.
                Bytes asRead = file.bytes;
                if (file.name.find("true-15") != std::string::npos)
                    asRead[16] = 16;
                const auto theirs = test_support::DecodeWithPixbuf(asRead, tga ? "tga" : "pnm");
                ASSERT_TRUE(theirs) << "GdkPixbuf refused it";
                ExpectSamePicture(ours.resized, theirs->colour, "GdkPixbuf's");
                ++references;
            }
            // ImageMagick widens five bits by 255/31, rounded down, where
            // GdkPixbuf (and we) repeat the top bits: 132 for 16, not 131;
            // and it takes a 16-bit grey TGA for 16-bit samples, where
            // GdkPixbuf and the format take grey, then alpha.
            if (imageMagick && !(tga && fiveBitChannels)) {
                const auto theirs =
                    DecodeWithImageMagick(file.bytes, file.name, picture.Width(), picture.Height());
                ASSERT_TRUE(theirs) << "ImageMagick refused it";
                ExpectSamePicture(ours.resized, *theirs, "ImageMagick's");
                ++references;
            }
            if (references == 0)
                GTEST_SKIP() << "neither GdkPixbuf nor ImageMagick reads PAM here";
        }
    }
}

}  // namespace
