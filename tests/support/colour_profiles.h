#pragma once
// ICC profiles made here with Little CMS, for the tests of embedded
// profiles: nothing is downloaded, and each test names the one it means.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace test_support {

// The profile's bytes, as a file embeds them; the profile is closed.
inline std::vector<std::uint8_t> SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Adobe RGB (1998)'s primaries and D65 white, gamma 2.2: it moves every colour.
inline std::vector<std::uint8_t> AdobeLikeProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return SavedProfile(profile);
}

inline std::vector<std::uint8_t> SrgbProfile() { return SavedProfile(cmsCreate_sRGBProfile()); }

}  // namespace test_support
