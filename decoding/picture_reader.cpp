/*
 * Shared defaults behind the reader and decoder interfaces: resizing by way of Decode, the pixel
 * limit, and opening a stream by its path.
 */
#include "picture_reader.h"

#include <string>

#include "input_stream.h"
#include "resample.h"

namespace zelvane {

Picture PictureReader::DecodeResized(std::int32_t width, std::int32_t height) {
    // 0 keeps the picture's own side, not that of rows a reader may reduce.
    if (width == 0)
        width = SourceWidth();
    if (height == 0)
        height = SourceHeight();
    // Decode gets the resolved sides, since a 0 would let a reduced-scale reader return rows
    // smaller than the result.
    return ResizePicture(Decode(width, height), width, height);
}

void CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    // Exactly maxPixels still passes: by default 13377x13377 (178,944,129) is accepted,
    // 13378x13377 (178,957,506) refused.
    if (width * height > maxPixels)
        throw ConversionError("picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                              " is more than " + std::to_string(maxPixels) + " pixels)");
}

std::unique_ptr<PictureReader> PictureDecoder::OpenStream(std::unique_ptr<InputStream> input,
                                                         const std::filesystem::path& path, const DecodeLimits& limits) {
    // Frees the stream first, so it is not held while Open reads the path afresh.
    input.reset();
    return Open(path, limits);
}

}  // namespace zelvane
