#pragma once
// Every frame of a GIF as a viewer shows it: each frame drawn on the
// logical screen over what the frames before it left there.
//
// Unlike a still, which streams rows into the resized copy, an animation is
// held as one canvas of the screen's size (and, for a frame that restores
// the previous picture, a copy of the part it covers): a frame's pixels only
// make sense over the canvas before it. The screen is checked against the
// pixel limit before the canvas is taken, and both buffers are taken from
// the memory budget before they are allocated, so memory is at most twice
// the limit's screen and never more than the budget, whatever the number of
// frames.

#include <cstdint>
#include <memory>
#include <optional>

#include "input_stream.h"
#include "memory_budget.h"
#include "picture.h"
#include "picture_reader.h"

namespace zelvane {

// Frames beyond this are refused: an animation for the panel has far fewer.
constexpr std::int32_t kDefaultMaxAnimationFrames = 1000;
// The decoding work allowed for a whole animation, as a multiple of the
// pixel limit: every frame's rectangle as decoded, plus the canvas handed
// out and the pixels copied for its disposal. At 16 an animation at the
// pixel limit takes a few seconds, as a still of it does (a 1920 x 1080
// animation of 300 frames takes 7 times the limit).
constexpr std::int64_t kAnimationWorkPerLimitPixel = 16;

struct AnimationLimits {
    std::int64_t maxPixels = kDefaultMaxPixels;
    std::int32_t maxFrames = kDefaultMaxAnimationFrames;
    MemoryBudget* budget = nullptr;  // the canvas and its copy; null: the process's default

    MemoryBudget& Budget() const { return budget ? *budget : DefaultMemoryBudget(); }
};

struct AnimationFrame {
    const Picture* canvas = nullptr;  // the whole screen; valid until the next NextFrame
    std::int32_t delayMs = 0;         // the graphic control block's delay as stored (centiseconds x 10)
};

class GifAnimation {
public:
    virtual ~GifAnimation() = default;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // Composes the next frame; nullopt after the last. Throws
    // ConversionError for cut or corrupt data, too many frames or too much
    // work; the frames before the failure were good.
    virtual std::optional<AnimationFrame> NextFrame() = 0;
};

// The canvas starts as the still reader's background (the global table's
// background entry, else black), so an opaque first frame gives exactly the
// still picture. Then, frame by frame: the frame's pixels at its offset,
// clipped to the screen, its transparent index leaving what is beneath; its
// disposal applied before the next frame (none/keep, the rectangle restored
// to the background, or to what was there before it). Throws
// ConversionError, "picture too large (...)" for a screen beyond
// limits.maxPixels or a canvas beyond the whole budget, before any pixel
// memory is taken; "not enough memory (...)" when the copy a "restore to
// previous" frame needs is more than the budget has left beside the canvas
// (waiting could never end: this thread holds the canvas's share).
std::unique_ptr<GifAnimation> OpenGifAnimation(std::unique_ptr<InputStream> input, const AnimationLimits& limits);

}  // namespace zelvane
