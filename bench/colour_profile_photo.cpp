// Makes the pictures of bench/colour_profile_bench.sh with Little CMS: an
// Adobe RGB (1998)-like profile (its primaries, D65 white, gamma 2.2), and
// an sRGB photo's pixels in that profile's colours, as an editor exports a
// photo "in Adobe RGB" (relative colorimetric, black point compensation).
//
// Usage: colour_profile_photo PROFILE.icc IN_SRGB.ppm OUT_ADOBE.ppm
//   IN_SRGB.ppm: binary P6, maxval 255, no comments.
#include <lcms2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

cmsHPROFILE AdobeLikeProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: colour_profile_photo PROFILE.icc IN_SRGB.ppm OUT_ADOBE.ppm\n";
        return 2;
    }
    cmsHPROFILE adobe = AdobeLikeProfile();
    if (!cmsSaveProfileToFile(adobe, argv[1])) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) {
        std::cerr << argv[2] << ": not a plain 8-bit P6\n";
        return 1;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) {
        std::cerr << argv[2] << ": cut short\n";
        return 1;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, adobe, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = pixels.data() + static_cast<std::size_t>(y) * width * 3;
        cmsDoTransform(transform, row, row, static_cast<cmsUInt32Number>(width));
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
    return out ? 0 : 1;
}
