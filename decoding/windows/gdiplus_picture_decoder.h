#pragma once
// The Windows programs' decoder for the formats our own readers do not
// recognise (ICO, WMF, EMF, ...): GDI+, through the framework's CImage,
// opened on the file itself. GDI+ decodes a
// picture whole, so its size is checked against the limit as soon as GDI+
// tells it, before the pixels are converted.

#include "picture_reader.h"

namespace zelvane {

class GdiplusPictureDecoder final : public PictureDecoder {
public:
    std::unique_ptr<PictureReader> Open(const std::filesystem::path& path, const DecodeLimits& limits) override;
    // GDI+ is only given files: throws ConversionError.
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              const DecodeLimits& limits) override;
};

}  // namespace zelvane
