// The HEIC, AVIF and JPEG XL files of fuzz/seeds, in every program: each
// size claim is refused in our words before libheif or libjxl allocates
// for it (left to libheif, the 658 bytes of the 8000x8000 grid take
// 740 MB), cut copies are refused, the small ones convert; a build
// without a format's library names the format instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_decoder.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef ZELVANE_HEIF
constexpr bool kHeic = true;
#else
constexpr bool kHeic = false;
#endif
#if defined(ZELVANE_HEIF) && defined(ZELVANE_AVIF)
constexpr bool kAvif = true;
#else
constexpr bool kAvif = false;
#endif
#ifdef ZELVANE_JPEG_XL
constexpr bool kJpegXl = true;
#else
constexpr bool kJpegXl = false;
#endif

TEST(HeifJxlSeeds, CraftedClaimsAreRefusedBeforeAllocating) {
    const fs::path seeds = fs::path(ZELVANE_FUZZ_REGRESSIONS).parent_path() / "seeds";
    const struct {
        const char* file;
        const char* format;
        bool inThisBuild;
        const char* refusal;  // its start; empty: converts to a 64x64 picture
    } cases[] = {
        {"heic-teal-64x64.heic", "HEIC", kHeic, ""},
        {"avif-teal-64x64.avif", "AVIF", kAvif, ""},
        {"jxl-teal-64x64.jxl", "JPEG XL", kJpegXl, ""},
        {"heic-grid-tile-64x64.heic", "HEIC", kHeic, ""},  // a grid of one tile, as a phone writes them
        {"heic-claim-20000x20000.heic", "HEIC", kHeic, "picture too large (20000x20000 is more than 178956970 pixels)"},
        {"avif-claim-20000x20000.avif", "AVIF", kAvif, "picture too large (20000x20000 is more than 178956970 pixels)"},
        {"heic-claim-60000x60000.heic", "HEIC", kHeic,
         "picture too large (the HEIC's image, or a tile of it, has a side of more than 32768 pixels)"},
        {"avif-claim-13000x13000.avif", "AVIF", kAvif, "picture too large (a 13000x13000 AVIF needs "},
        {"heic-grid-canvas-30000x30000.heic", "HEIC", kHeic,
         "picture too large (30000x30000 is more than 178956970 pixels)"},
        {"heic-grid-canvas-12000x12000.heic", "HEIC", kHeic,
         "picture too large (a 64x64 HEIC whose grid is 12000x12000 needs "},
        {"heic-grid-canvas-8000x8000.heic", "HEIC", kHeic,
         "picture too large (a 64x64 HEIC whose grid is 8000x8000 needs "},
        {"jxl-claim-100000x100000.jxl", "JPEG XL", kJpegXl,
         "picture too large (100000x100000 is more than 178956970 pixels)"},
        {"jxl-claim-13000x13000.jxl", "JPEG XL", kJpegXl, "picture too large (a 13000x13000 JPEG XL needs "},
        {"heic-cut-300.heic", "HEIC", kHeic, "cannot decode ("},
        {"avif-cut-200.avif", "AVIF", kAvif, "cannot decode ("},
        {"jxl-cut-60.jxl", "JPEG XL", kJpegXl, "cannot decode ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadBytes(seeds / c.file);
        ASSERT_FALSE(file.empty()) << "no " << (seeds / c.file).string();
        const std::string expected =
            c.inThisBuild ? c.refusal : std::string("cannot decode (") + c.format + " is not supported by this build)";
        std::string refusal;
        try {
            StandardPictureDecoder decoder;
            const Picture picture =
                decoder.OpenMemory(file.data(), file.size(), DecodeLimits{})->DecodeResized(0, 0);
            EXPECT_EQ(picture.Width(), 64);
            EXPECT_EQ(picture.Height(), 64);
        } catch (const ConversionError& e) {
            refusal = e.what();
        }
        if (expected.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(expected, 0), 0u) << refusal;
    }
}

}  // namespace
}  // namespace zelvane
