#pragma once
// The Linux decoder: JPEG through libjpeg-turbo (scaled, streamed), PNG
// through libpng (streamed), BMP, GIF, TIFF and ICO through GdkPixbuf. The
// format is told by the file's first bytes, never by its name; anything
// else is "cannot decode".

#include "picture_decoder.h"

namespace zelvane {

class LinuxPictureDecoder final : public PictureDecoder {
public:
    // Quietens GdkPixbuf's own log messages for good: a loader's complaint
    // about a corrupt file reaches the user as that file's "cannot decode".
    LinuxPictureDecoder();

    std::unique_ptr<PictureReader> Open(const std::string& path, std::int64_t maxPixels) override;
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              std::int64_t maxPixels) override;
};

}  // namespace zelvane
