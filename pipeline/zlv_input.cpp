/*
 * Takes ready-made .zlv bytes as input in two stages: a look at the first byte, then a full check
 * that also fills in the picture's size and mode. Bytes that pass the first can still be refused
 * by the second.
 */
#include "zlv_input.h"

#include <string>
#include <utility>

#include "lcd_bitmap_reader.h"

namespace zelvane {

bool LooksLikeZlv(const std::uint8_t* bytes, std::size_t size) {
    // The size is tested first so that bytes[0] is not read from an empty input.
    return size != 0 && (bytes[0] == static_cast<std::uint8_t>(LcdMode::TwoPixelsInThreeBytes) ||
                         bytes[0] == static_cast<std::uint8_t>(LcdMode::OnePixelInTwoBytes));
}

ConvertedPicture ZlvAsItIs(std::vector<std::uint8_t> bytes) {
    try {
        const LcdBitmapInfo info = ReadLcdBitmapInfo(bytes.data(), bytes.size());
        ConvertedPicture picture;
        // Moved only after the check has read the bytes through their pointer.
        picture.zlv = std::move(bytes);
        picture.width = info.width;
        picture.height = info.height;
        picture.mode = info.mode;
        return picture;
    } catch (const MalformedLcdBitmapError& e) {
        throw ConversionError(std::string("not a well-formed .zlv file (") + e.what() + ")");
    }
}

ConvertedPicture ConvertZlv(std::vector<std::uint8_t> bytes, const ConvertOptions& options) {
    return MadeForThePanel(ZlvAsItIs(std::move(bytes)), options);
}

}  // namespace zelvane
