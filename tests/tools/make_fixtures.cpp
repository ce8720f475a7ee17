// Writes the pictures zlvconvert_cli_test.sh converts, and the .zlv bytes the
// conversion core makes from the same pixels, into the folder it is given.
// With --seeds it writes small pictures of every format instead, the fuzzing
// harness's starting corpus.

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "exif_pictures.h"
#include "expected_output.h"
#include "png_writer.h"
#include "pattern_pictures.h"

namespace {

using zelvane::testing::Bytes;

// The JPEG with an Adobe-RGB-like profile (its primaries, gamma 2.2) in one
// APP2 segment after SOI.
Bytes WithAdobeLikeProfile(const Bytes& jpeg) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // All three channels point to the same curve, so it is freed once, not once per channel.
    // Building the profile copies the curves, which is why it can be freed before the profile is
    // saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With no buffer this call only reports the size needed; the second call fills a buffer of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    // A JPEG segment's length counts its own 2 bytes but not the marker. The 14 are the 12-byte
    // identifier with its final zero and the two chunk bytes. It is stored high byte first and
    // can't exceed 65535, so a profile over 65519 bytes would need several segments. A 560-byte
    // profile gives 576, stored as 02 40.
    const std::size_t length = 2 + 14 + icc.size();
    Bytes segment = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    segment.insert(segment.end(), "ICC_PROFILE", "ICC_PROFILE" + 12);
    // Chunk number, then chunk count: the profile is chunk 1 of 1.
    segment.push_back(1);
    segment.push_back(1);
    segment.insert(segment.end(), icc.begin(), icc.end());
    // The first two bytes are the SOI marker, which must stay in front; the rest of the picture
    // follows the new segment unchanged.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace

int WriteSeeds(const std::string& dir) {
    using namespace zelvane::testing;
    auto put = [&](const std::string& name, const Bytes& bytes) { WriteFile(dir + "/" + name, bytes); };
    const zelvane::Picture picture = Pattern(33, 21);
    const std::vector<zelvane::Rgb> palette = {{255, 0, 0}, {0, 0, 255}, {17, 200, 33}, {250, 250, 5}};
    zelvane::Picture fourColours(9, 7);
    // Uses palette colours only, so the GIF needs no others. Each row starts two entries further
    // on: row 0 begins 0, 1, 2, 3 and row 1 begins 2, 3, 0, 1.
    for (std::int32_t y = 0; y < 7; ++y)
        for (std::int32_t x = 0; x < 9; ++x)
            fourColours.SetPixel(x, y, palette[(x + 2 * y) % 4]);
    put("seed.bmp", test_support::EncodeBmp24(picture));
    put("seed.png", zelvane::EncodePng(picture));
    put("seed.gif", test_support::EncodeGif({fourColours}, palette));
    put("seed.tiff", EncodeTiff(picture));
    put("seed.jpg", EncodeJpeg(Pattern(300, 200), 60));
    // The last argument asks for full chroma, so the two JPEG seeds cover both 4:2:0 and 4:4:4.
    put("seed444.jpg", EncodeJpeg(picture, 90, true));
    put("seed.zlv", Bytes{4, 1, 2, 0x0A, 0xCE, 0x00, 0x1F});
    return 0;
}

int main(int argc, char** argv) {
    // The flag is recognised only after the folder; any other second argument ends in the usage
    // message and exit code 2.
    if (argc == 3 && std::string(argv[2]) == "--seeds")
        return WriteSeeds(argv[1]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zlvconvert_fixtures DIR [--seeds]\n");
        return 2;
    }
    const std::string dir = argv[1];
    auto put = [&](const std::string& name, const Bytes& bytes) { zelvane::testing::WriteFile(dir + "/" + name, bytes); };
    try {
        const zelvane::Picture picture = zelvane::testing::Pattern(301, 203);
        put("picture.bmp", test_support::EncodeBmp24(picture));
        put("picture.png", zelvane::EncodePng(picture));
        put("expected-picture.zlv", test_support::ExpectedZlv(picture, 0, 0, 0));
        put("expected-picture-two-bytes.zlv", test_support::ExpectedZlv(picture, 0, 1, 1));
        put("expected-picture-stretch.zlv", test_support::ExpectedZlv(picture, 1, 0, 0));

        const zelvane::Picture odd = zelvane::testing::Pattern(99, 77);
        put("odd.bmp", test_support::EncodeBmp24(odd));
        put("photo.jpg", zelvane::testing::EncodeJpeg(zelvane::testing::Pattern(1200, 900), 90));
        // 6.2 MB of coefficients while it decodes.
        put("progressive.jpg", zelvane::testing::EncodeJpeg(zelvane::testing::Pattern(1200, 900), 90, true, true));

        // A portrait photo stored on its side, as cameras write one.
        const Bytes stored = zelvane::testing::EncodeJpeg(zelvane::testing::Pattern(400, 300), 90);
        // The same JPEG bytes underlie this file and the next three, so any difference in how they
        // convert comes from the metadata added to them.
        put("portrait-stored.jpg", stored);
        // EXIF orientation 6 asks for a quarter turn clockwise, so the stored 400 x 300 is shown
        // as 300 x 400.
        put("portrait.jpg", test_support::WithJpegExif(stored, test_support::ExifBlock(6, test_support::ByteOrder::Big)));
        Bytes cut = test_support::ExifBlock(6, test_support::ByteOrder::Little);
        // Drops the last 10 bytes, so the block ends early while the picture data after it stays
        // whole.
        cut.resize(cut.size() - 10);
        put("portrait-damaged.jpg", test_support::WithJpegExif(stored, cut));
        put("adobe.jpg", WithAdobeLikeProfile(stored));

        // Begins like a JPEG, with SOI and an APP0 marker, and goes on with bytes that are the
        // same in every run: 13, 110, 207, 48 and so on. The first two read as a segment length of
        // 3438, far past the end of this 504-byte file.
        Bytes corrupt = {0xFF, 0xD8, 0xFF, 0xE0};
        for (int i = 0; i < 500; ++i)
            corrupt.push_back(static_cast<std::uint8_t>(i * 97 + 13));
        put("corrupt.jpg", corrupt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zlvconvert_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
