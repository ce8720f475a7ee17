#include "colour_profile.h"

#include <lcms2.h>

namespace zelvane {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

class LcmsRowColours : public RowColours {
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

protected:
    cmsHTRANSFORM m_transform;
};

// A grey picture's rows, expanded to RGB by its reader: each pixel's grey
// (its red) through a TYPE_GRAY_8 transform.
class LcmsGreyRowColours final : public LcmsRowColours {
public:
    using LcmsRowColours::LcmsRowColours;

    void Convert(const Rgb* from, Rgb* to, std::size_t count) const override {
        std::uint8_t greys[4096];
        for (std::size_t done = 0; done < count; done += sizeof greys) {
            const std::size_t n = std::min(sizeof greys, count - done);
            for (std::size_t i = 0; i < n; ++i)
                greys[i] = from[done + i].red;
            cmsDoTransform(m_transform, greys, to + done, static_cast<cmsUInt32Number>(n));
        }
    }
};

// Rows added in parts (interlaced passes) leave the other pixels black, so a
// conversion must keep black black; with black point compensation a sane
// profile does.
bool KeepsBlack(const RowColours& colours) {
    const Rgb black{};
    Rgb converted{1, 1, 1};
    colours.Convert(&black, &converted, 1);
    return converted == black;
}

}  // namespace

std::unique_ptr<RowColours> SrgbConversion(const std::vector<std::uint8_t>& profile, std::string& problem,
                                           bool greyPicture) {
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
    const bool grey = space == cmsSigGrayData;
    if (grey && !greyPicture)
        return nullptr;
    if (!grey && space != cmsSigRgbData) {
        problem = "not an RGB profile";
        return nullptr;
    }
    ProfileHandle srgb(cmsCreate_sRGBProfile());
    if (!srgb) {
        problem = "no memory for sRGB";
        return nullptr;
    }
    cmsHTRANSFORM transform = cmsCreateTransform(source.get(), grey ? TYPE_GRAY_8 : TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!transform) {
        problem = "damaged: it converts to nothing";
        return nullptr;
    }
    std::unique_ptr<RowColours> colours = grey ? std::make_unique<LcmsGreyRowColours>(transform)
                                               : std::make_unique<LcmsRowColours>(transform);
    if (!KeepsBlack(*colours)) {
        problem = "its black is not black";
        return nullptr;
    }
    return colours;
}

std::string IgnoredProfileWarning(const std::string& problem) {
    return "warning: colour profile ignored (" + problem + "); the stored colours are kept";
}

}  // namespace zelvane
