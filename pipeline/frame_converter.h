#pragma once
// zlvconvert --frames: every frame of an animation made into the panel's
// picture, each fitted, resized, dithered and encoded exactly as a still.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "gif_animation.h"
#include "input_stream.h"
#include "picture_converter.h"

namespace zelvane {

struct ConvertedFrame {
    ConvertedPicture picture;
    std::int32_t delayMs = 0;
};

// The composed screen as a picture to convert: ConvertPicture on it is the
// still path from the size rule on (no orientation: GIF has none).
ConvertedPicture ConvertCanvas(const Picture& canvas, const ConvertOptions& options);

// Every frame of a GIF; any other picture gives one frame, the still, with
// no delay (an APNG's first frame, as libpng reads no other). All frames are
// converted before any is returned, so a damaged frame fails the whole input.
// Memory: the canvas and the encoded frames (at most 1000 of 33,803 bytes).
// Throws ConversionError, and std::bad_alloc.
std::vector<ConvertedFrame> ConvertFrames(const std::filesystem::path& input, PictureDecoder& decoder,
                                          const ConvertOptions& options);
// The same for the file at `path`, already open as `input`: read once.
std::vector<ConvertedFrame> ConvertFrames(std::unique_ptr<InputStream> input, const std::filesystem::path& path,
                                          PictureDecoder& decoder, const ConvertOptions& options);
// The same for a picture in memory (standard input), which must outlive the call.
std::vector<ConvertedFrame> ConvertFrames(const std::vector<std::uint8_t>& input, PictureDecoder& decoder,
                                          const ConvertOptions& options);

// "out/anim.zlv" and 7 give "out/anim-007.zlv": three digits at least.
std::filesystem::path FramePath(const std::filesystem::path& outputPath, std::size_t index);

}  // namespace zelvane
