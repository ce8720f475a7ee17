#include "colour_profile.h"

#include <lcms2.h>

namespace zelvane {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

class LcmsRowColours final : public RowColours {
public:
    explicit LcmsRowColours(cmsHTRANSFORM transform) : m_transform(transform) {}
    ~LcmsRowColours() override { cmsDeleteTransform(m_transform); }
    LcmsRowColours(const LcmsRowColours&) = delete;
    LcmsRowColours& operator=(const LcmsRowColours&) = delete;

    void Convert(const Rgb* from, Rgb* to, std::size_t count) const override {
        static_assert(sizeof(Rgb) == 3, "rows are packed 8-bit RGB, as TYPE_RGB_8");
        // Rows are never near 2^32 pixels (the pixel limit), but chunked all the same.
        constexpr std::size_t kChunk = std::size_t{1} << 30;
        for (std::size_t done = 0; done < count; done += kChunk) {
            const std::size_t n = std::min(kChunk, count - done);
            cmsDoTransform(m_transform, from + done, to + done, static_cast<cmsUInt32Number>(n));
        }
    }

private:
    cmsHTRANSFORM m_transform;
};

// Rows added in parts (interlaced passes) leave the other pixels black, so a
// conversion must keep black black; with black point compensation a sane
// profile does.
bool KeepsBlack(cmsHTRANSFORM transform) {
    const Rgb black{};
    Rgb converted{1, 1, 1};
    cmsDoTransform(transform, &black, &converted, 1);
    return converted == black;
}

}  // namespace

std::unique_ptr<RowColours> SrgbConversion(const std::vector<std::uint8_t>& profile, std::string& problem) {
    problem.clear();
    if (profile.size() > kMaxColourProfileBytes) {
        problem = "larger than " + std::to_string(kMaxColourProfileBytes >> 20) + " MB";
        return nullptr;
    }
    // The header's own size must be what was stored: a cut or padded profile
    // is damaged, and Little CMS would trust the header for its tag table.
    if (profile.size() < 132 ||
        ((std::uint32_t{profile[0]} << 24) | (std::uint32_t{profile[1]} << 16) | (std::uint32_t{profile[2]} << 8) |
         profile[3]) != profile.size()) {
        problem = "damaged: its size is not the size stored";
        return nullptr;
    }
    ProfileHandle source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!source) {
        problem = "damaged";
        return nullptr;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space == cmsSigGrayData)
        return nullptr;
    if (space != cmsSigRgbData) {
        problem = "not an RGB profile";
        return nullptr;
    }
    ProfileHandle srgb(cmsCreate_sRGBProfile());
    if (!srgb) {
        problem = "no memory for sRGB";
        return nullptr;
    }
    cmsHTRANSFORM transform = cmsCreateTransform(source.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!transform) {
        problem = "damaged: it converts to nothing";
        return nullptr;
    }
    auto colours = std::make_unique<LcmsRowColours>(transform);
    if (!KeepsBlack(transform)) {
        problem = "its black is not black";
        return nullptr;
    }
    return colours;
}

std::string IgnoredProfileWarning(const std::string& problem) {
    return "warning: colour profile ignored (" + problem + "); the stored colours are kept";
}

}  // namespace zelvane
