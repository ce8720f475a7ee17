#pragma once
// The Linux programs' decoder for the formats our own readers do not take:
// GdkPixbuf's loaders, but only those that tell a raster picture's size
// before allocating it and stop when asked for none (ICO, ANI, TGA, PNM):
// a vector loader such as SVG's, or one that allocates first (XPM), never
// sees our input. The header is fed in small pieces until the loader knows
// the size, which is checked before the picture is decoded; the
// picture is then decoded whole, as GdkPixbuf always does. The first frame
// of an animation is taken; alpha is dropped (GdkPixbuf keeps colour and
// alpha apart, so the colour is as stored).

#include "picture_reader.h"

namespace zelvane {

class PixbufPictureDecoder final : public PictureDecoder {
public:
    // Quietens GdkPixbuf's own log messages for good: a loader's complaint
    // about a corrupt file reaches the user as that file's "cannot decode".
    PixbufPictureDecoder();

    std::unique_ptr<PictureReader> Open(const std::filesystem::path& path, const DecodeLimits& limits) override;
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              const DecodeLimits& limits) override;
};

}  // namespace zelvane
