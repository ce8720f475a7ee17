#pragma once
// zlvconvert's picture decoder on Windows: GDI+ through the framework's
// CImage, read by the same ImageRowSource the dialog's Open Picture uses, so
// for the same file the pixels the resampler sees, and so the .zlv, are the
// dialog's own.

#include "picture_decoder.h"

namespace zelvane {

class GdiplusPictureDecoder final : public PictureDecoder {
public:
    // GDI+ decodes the whole file as it opens it: the size limit can only be
    // applied after that, by the converter. GDI+ itself refuses what does
    // not fit in the process's memory ("cannot decode").
    std::unique_ptr<PictureReader> Open(const std::string& path, std::int64_t maxPixels) override;
    // CImage decodes files only: always throws ConversionError.
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              std::int64_t maxPixels) override;
};

}  // namespace zelvane
