#include "gif_animation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "animated_gifs.h"
#include "frame_converter.h"
#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {
namespace {

using testing::Bytes;
using testing::GifFrameSpec;
using testing::GifSpec;
using testing::PatternFrame;
using testing::SolidFrame;
using testing::WriteAnimatedGif;

const std::vector<Rgb> kPalette = {{10, 20, 30},  {250, 0, 0},   {0, 250, 0},  {0, 0, 250},
                                   {200, 200, 0}, {0, 180, 180}, {90, 90, 90}, {255, 255, 255}};

std::vector<Picture> OurFrames(const Bytes& gif, const AnimationLimits& limits = {}) {
    auto animation = OpenGifAnimation(std::make_unique<MemoryInputStream>(gif.data(), gif.size()), limits);
    std::vector<Picture> frames;
    while (const auto frame = animation->NextFrame())
        frames.push_back(*frame->canvas);
    return frames;
}

// A folder of this test's own, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
        : m_path(std::filesystem::temp_directory_path() / ("gif_animation_test-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Pillow's frames of a GIF file, each the whole screen in RGB.
std::vector<Picture> PillowFrames(const std::string& gifPath, const std::string& rawPath) {
    const std::string command =
        "/usr/bin/python3 '" ZELVANE_PILLOW_FRAMES "' '" + gifPath + "' '" + rawPath + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char line[128] = {};
    const bool gotLine = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !gotLine)
        throw std::runtime_error("Pillow failed on " + gifPath + " (python3-pil is in scripts/packages.txt)");
    std::istringstream sizes(line);
    std::int32_t width = 0, height = 0, count = 0;
    sizes >> width >> height >> count;
    const Bytes raw = testing::ReadFile(rawPath);
    EXPECT_EQ(raw.size(), static_cast<std::size_t>(width) * height * 3 * count);
    std::vector<Picture> frames;
    std::size_t at = 0;
    for (std::int32_t i = 0; i < count && at + 3 <= raw.size(); ++i) {
        Picture frame(width, height);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x, at += 3)
                frame.SetPixel(x, y, {raw[at], raw[at + 1], raw[at + 2]});
        frames.push_back(frame);
    }
    return frames;
}

GifFrameSpec With(GifFrameSpec frame, int disposal, int transparent = -1, bool interlaced = false) {
    frame.disposal = disposal;
    frame.transparent = transparent;
    frame.interlaced = interlaced;
    frame.delayCs = 5 + disposal;
    return frame;
}

// Pillow fills a new canvas and a frame disposed to the background with
// index 0, or with the frame's transparent index; this system fills both
// with the background entry, as a viewer without alpha shows an empty
// screen. With background and transparent index both 0 the two agree, so
// these animations compare exactly. Pillow also grows its canvas for a
// frame reaching past the screen, where viewers (and this system) clip it
// to the screen: every frame here lies within it.
std::vector<std::pair<const char*, GifSpec>> AnimationsPillowAgreesOn() {
    GifSpec keep{23, 17, kPalette, 0, {}};
    keep.frames = {With(PatternFrame(0, 0, 23, 17, 8, 1), 1), With(SolidFrame(3, 2, 5, 4, 2), 0),
                   With(PatternFrame(14, 9, 9, 8, 8, 3), 1, 0),  // index 0 shows what is beneath
                   With(PatternFrame(1, 1, 20, 15, 8, 5), 0, -1, true)};
    keep.frames[3].localPalette = {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120},
                                   {130, 140, 150}, {160, 170, 180}, {190, 200, 210}, {220, 230, 240}};

    GifSpec background{23, 17, kPalette, 0, {}};
    background.frames = {With(PatternFrame(0, 0, 23, 17, 8, 2), 1), With(SolidFrame(4, 3, 8, 6, 3), 2),
                         With(PatternFrame(9, 5, 10, 9, 8, 4), 2, 0), With(SolidFrame(0, 0, 3, 3, 4), 1),
                         With(PatternFrame(2, 8, 6, 6, 8, 6), 1, 0)};

    GifSpec previous{23, 17, kPalette, 0, {}};
    previous.frames = {With(PatternFrame(0, 0, 23, 17, 8, 7), 1), With(SolidFrame(2, 2, 10, 10, 5), 3),
                       With(PatternFrame(6, 6, 12, 9, 8, 1), 3, 0, true), With(SolidFrame(15, 0, 8, 5, 6), 1),
                       With(PatternFrame(0, 10, 23, 7, 8, 2), 3), With(SolidFrame(1, 1, 2, 2, 7), 0)};

    // A first frame smaller than the screen: the rest is background.
    GifSpec offsetFirst{23, 17, kPalette, 0, {}};
    offsetFirst.frames = {With(PatternFrame(5, 4, 11, 7, 8, 3), 0, 0), With(SolidFrame(0, 0, 4, 4, 1), 3),
                          With(SolidFrame(20, 14, 3, 3, 2), 2)};
    return {{"keep", keep}, {"background", background}, {"previous", previous}, {"offset first", offsetFirst}};
}

TEST(GifAnimationTest, FramesArePillowsAtFullSizeAndConvertLikeStills) {
    ScratchFolder folder;
    for (const auto& [name, spec] : AnimationsPillowAgreesOn()) {
        SCOPED_TRACE(name);
        const Bytes gif = WriteAnimatedGif(spec);
        const std::string gifPath = folder.File("anim.gif");
        testing::WriteFile(gifPath, gif);
        const std::vector<Picture> pillow = PillowFrames(gifPath, folder.File("anim.rgb"));
        const std::vector<Picture> ours = OurFrames(gif);
        ASSERT_EQ(ours.size(), spec.frames.size());
        ASSERT_EQ(pillow.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            for (std::int32_t y = 0; y < ours[i].Height(); ++y)
                for (std::int32_t x = 0; x < ours[i].Width(); ++x)
                    ASSERT_EQ(ours[i].PixelAt(x, y), pillow[i].PixelAt(x, y))
                        << "frame " << i << " at " << x << "," << y;

        StandardPictureDecoder decoder;
        ConvertOptions options;
        options.stretchToFit = 1;
        options.dither = DitherMethod::FloydSteinberg;
        const std::vector<ConvertedFrame> converted = ConvertFrames(gifPath, decoder, options);
        ASSERT_EQ(converted.size(), pillow.size());
        for (std::size_t i = 0; i < converted.size(); ++i) {
            EXPECT_EQ(converted[i].picture.zlv, ConvertCanvas(pillow[i], options).zlv) << "frame " << i;
            EXPECT_EQ(converted[i].delayMs, spec.frames[i].delayCs * 10);
        }
    }
}

// The still reader's picture, decoded at full size.
Picture StillOf(const Bytes& gif) {
    StandardPictureDecoder decoder;
    return decoder.OpenMemory(gif.data(), gif.size(), {})->DecodeResized(0, 0);
}

TEST(GifAnimationTest, AnOpaqueFirstFrameIsTheStillPicture) {
    GifSpec offset{23, 17, kPalette, 3, {With(PatternFrame(5, 4, 30, 7, 8, 3), 1), SolidFrame(0, 0, 2, 2, 1)}};
    GifSpec interlaced{23, 17, kPalette, 2, {With(PatternFrame(0, 0, 23, 17, 8, 3), 1, -1, true), SolidFrame(0, 0, 2, 2, 1)}};
    GifSpec noTable{9, 9, {}, 0, {PatternFrame(1, 2, 5, 5, 8, 1), SolidFrame(0, 0, 2, 2, 1)}};
    for (const GifSpec& spec : {offset, interlaced, noTable}) {
        const Bytes gif = WriteAnimatedGif(spec);
        const Picture still = StillOf(gif);
        const Picture first = OurFrames(gif).front();
        ASSERT_EQ(first.Width(), still.Width());
        for (std::int32_t y = 0; y < still.Height(); ++y)
            for (std::int32_t x = 0; x < still.Width(); ++x)
                ASSERT_EQ(first.PixelAt(x, y), still.PixelAt(x, y)) << x << "," << y;
    }
}

// Where Pillow differs, by hand: a 4 x 1 screen whose background is entry
// 3 (blue), the transparent index 1 (red). Pillow would show red for the
// transparent first-frame pixel and for the disposed rectangle: the
// transparent entry's own colour, which a viewer never shows. The last
// frame reaches past the screen, and only its first pixel is drawn.
TEST(GifAnimationTest, TransparencyAndDisposalShowTheBackgroundColour) {
    const Rgb black{10, 20, 30}, green{0, 250, 0}, blue{0, 0, 250};
    GifFrameSpec first = SolidFrame(0, 0, 4, 1, 2);
    first.indices = {2, 1, 0, 2};
    first.transparent = 1;
    first.disposal = 1;
    GifFrameSpec second = SolidFrame(2, 0, 2, 1, 0);
    second.indices = {1, 0};
    second.transparent = 1;
    second.disposal = 2;
    GifFrameSpec third = SolidFrame(0, 0, 1, 1, 1);
    third.transparent = 1;
    GifFrameSpec clipped = SolidFrame(3, 0, 3, 2, 2);
    const Bytes gif = WriteAnimatedGif({4, 1, {black, {250, 0, 0}, green, blue}, 3, {first, second, third, clipped}});
    const std::vector<Picture> frames = OurFrames(gif);
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<std::vector<Rgb>> expected = {{green, blue, black, green},
                                                    {green, blue, black, black},
                                                    {green, blue, blue, blue},
                                                    {green, blue, blue, green}};
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(frames[i].PixelAt(x, 0), expected[i][static_cast<std::size_t>(x)]) << "frame " << i << " x " << x;
}

std::string RefusalOf(const Bytes& gif, const AnimationLimits& limits) {
    try {
        OurFrames(gif, limits);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "";
}

TEST(GifAnimationTest, RefusesTooManyFramesTooMuchWorkAndTooLargeAScreen) {
    GifSpec frames{1, 1, kPalette, 0, std::vector<GifFrameSpec>(1001, SolidFrame(0, 0, 1, 1, 1))};
    EXPECT_EQ(RefusalOf(WriteAnimatedGif(frames), {}), "cannot decode (GIF animation of more than 1000 frames)");
    frames.frames.pop_back();
    EXPECT_EQ(OurFrames(WriteAnimatedGif(frames)).size(), 1000u);

    // Each 10 x 10 frame costs its 100 pixels decoded and the 100 handed out:
    // 8 frames fill 16 x 100 exactly, a 9th is refused.
    AnimationLimits limits;
    limits.maxPixels = 100;
    GifSpec work{10, 10, kPalette, 0, std::vector<GifFrameSpec>(8, SolidFrame(0, 0, 10, 10, 2))};
    EXPECT_EQ(OurFrames(WriteAnimatedGif(work), limits).size(), 8u);
    work.frames.push_back(SolidFrame(0, 0, 10, 10, 2));
    EXPECT_EQ(RefusalOf(WriteAnimatedGif(work), limits).rfind("cannot decode (GIF animation of more than 16 times", 0),
              0u);
    // A frame far larger than the screen counts all it decodes.
    GifSpec huge{10, 10, kPalette, 0, {SolidFrame(0, 0, 100, 70, 2)}};
    EXPECT_EQ(RefusalOf(WriteAnimatedGif(huge), limits).rfind("cannot decode (GIF animation of more than 16 times", 0), 0u);

    limits.maxPixels = 99;
    EXPECT_EQ(RefusalOf(WriteAnimatedGif(work), limits), "picture too large (10x10 is more than 99 pixels)");

    // Counted from the records, before the first frame is decoded: opening refuses.
    limits.maxPixels = 100;
    frames.frames.push_back(SolidFrame(0, 0, 1, 1, 1));
    for (const auto& [gif, openLimits] : {std::pair{WriteAnimatedGif(work), limits},
                                          std::pair{WriteAnimatedGif(frames), AnimationLimits{}}})
        EXPECT_THROW(OpenGifAnimation(std::make_unique<MemoryInputStream>(gif.data(), gif.size()), openLimits),
                     ConversionError);
}

// The canvas (3 bytes a pixel) and the copy a "restore to previous" frame
// keeps come from the budget before they are allocated; the budget is
// whole again once the animation is gone.
TEST(GifAnimationTest, TheCanvasAndItsCopyAreTakenFromTheBudget) {
    const std::uint64_t canvasBytes = 100 * 80 * 3;
    GifSpec spec{100, 80, kPalette, 0, {}};
    for (int i = 0; i < 15; ++i)
        spec.frames.push_back(With(SolidFrame(0, 0, 100, 80, 1 + i % 7), 3));
    const Bytes gif = WriteAnimatedGif(spec);
    const struct {
        std::uint64_t budgetBytes;
        const char* refusal;  // empty: every frame is composed
    } rows[] = {
        {2 * canvasBytes, ""},
        {2 * canvasBytes - 1, "not enough memory (a 100x80 GIF animation's restored frame needs 24000 bytes to decode "
                              "while 24000 bytes of the 47999 bytes memory budget are in use)"},
        {canvasBytes - 1, "picture too large (a 100x80 GIF animation needs 24000 bytes to decode, more than the "
                          "memory budget of 23999 bytes)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.budgetBytes);
        MemoryBudget budget(row.budgetBytes);
        AnimationLimits limits;
        limits.budget = &budget;
        if (*row.refusal) {
            EXPECT_EQ(RefusalOf(gif, limits), row.refusal);
        } else {
            auto animation = OpenGifAnimation(std::make_unique<MemoryInputStream>(gif.data(), gif.size()), limits);
            EXPECT_EQ(budget.InUse(), canvasBytes);
            std::size_t frames = 0;
            while (animation->NextFrame())
                ++frames;
            EXPECT_EQ(frames, spec.frames.size());
            EXPECT_EQ(budget.InUse(), 2 * canvasBytes);
        }
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

TEST(GifAnimationTest, EveryCutCopyIsRefused) {
    const auto animations = AnimationsPillowAgreesOn();
    const Bytes gif = WriteAnimatedGif(animations[2].second);
    for (std::size_t size = 0; size < gif.size(); ++size) {
        const Bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_NE(RefusalOf(cut, {}), "") << size << " of " << gif.size() << " bytes";
    }
}

}  // namespace
}  // namespace zelvane
