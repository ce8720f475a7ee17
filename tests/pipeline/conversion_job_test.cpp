#include "conversion_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "frame_converter.h"
#include "input_stream.h"
#include "option_values.h"
#include "panel_converter.h"
#include "picture_converter.h"
#include "picture_decoder.h"
#include "picture_encoders.h"
#include "sample_pictures.h"
#include "test_card.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

// The standard decoder, counting how the job opens its input.
class CountingDecoder final : public PictureDecoder {
public:
    std::unique_ptr<PictureReader> Open(const fs::path& path, const DecodeLimits& limits) override {
        ++opens;
        return m_decoder.Open(path, limits);
    }
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              const DecodeLimits& limits) override {
        ++memoryOpens;
        return m_decoder.OpenMemory(data, size, limits);
    }
    std::unique_ptr<PictureReader> OpenStream(std::unique_ptr<InputStream> input, const fs::path& path,
                                              const DecodeLimits& limits) override {
        ++streamOpens;
        return m_decoder.OpenStream(std::move(input), path, limits);
    }
    int opens = 0, memoryOpens = 0, streamOpens = 0;

private:
    StandardPictureDecoder m_decoder;
};

// Two frames of 9 x 7, the second the first turned half round.
Bytes TwoFrameGif() {
    const std::vector<Picture> frames = {test_support::MakeQuadrants(9, 7),
                                         test_support::TurnedByHand(test_support::MakeQuadrants(9, 7), 180, Flip::None)};
    return test_support::EncodeGif(frames, test_support::ColoursOf(frames));
}

// A file of its own for each test, removed after it.
class ConversionJobTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path Written(const std::string& name, const Bytes& bytes) {
        fs::create_directories(m_folder);
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    ConversionRequest PictureRequest(const fs::path& file, const JobOptions& options = {}) {
        ConversionRequest request;
        request.file = file;
        request.inputName = "photo.bmp";
        request.outputName = "out/photo" + std::string(ExtensionOf(options.format));
        request.options = options;
        return request;
    }

    CountingDecoder m_decoder;

private:
    // Its own for each run too: two test runs side by side (two build trees,
    // or the Linux and the Wine run) must not share and remove each other's.
    static fs::path UnusedFolder() {
        std::random_device random;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (;;) {
            const fs::path folder = fs::temp_directory_path() / ("zelvane-job-" + test + "-" + std::to_string(random()));
            if (fs::create_directory(folder))
                return folder;
        }
    }

    fs::path m_folder = UnusedFolder();
};

// The page's preview comes from the route the bytes take (ConvertPicture):
// the same bytes, the same width notes, and the fitted picture and size rule
// of exactly that conversion. An odd width made even must say so on this
// route too, or the page's "width was odd" note vanishes.
TEST_F(ConversionJobTest, FittedPictureComesWithTheSameBytesAndWidthNotes) {
    const struct {
        std::int32_t width, height;
        bool stretch, twoBytes;
        bool adjusted, kept;
        std::int32_t ruleWidth;  // what the size label shows: 0 where the picture is made 1 wide
    } cases[] = {
        {99, 77, false, true, true, false, 98},   {99, 77, false, false, false, false, 99},
        {240, 320, false, true, true, false, 96}, {1, 5, false, true, false, true, 0},
        {131, 131, true, true, false, false, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.stretch ? " stretch" : "") +
                     (c.twoBytes ? " two bytes" : ""));
        const fs::path file = Written("p.bmp", test_support::EncodeBmp24(test_support::MakeQuadrants(c.width, c.height)));
        JobOptions options;
        options.convert.stretchToFit = c.stretch;
        options.convert.twoBytesPerPixel = c.twoBytes;
        ConversionRequest plain = PictureRequest(file, options);
        ConversionRequest fitted = plain;
        fitted.fitted = true;
        const ConversionResult without = RunConversionJob(plain, m_decoder);
        const ConversionResult with = RunConversionJob(fitted, m_decoder);
        ASSERT_EQ(with.outputs.size(), 1u);
        const JobOutput& made = with.outputs.front();
        EXPECT_EQ(made.bytes, without.outputs.front().bytes);
        EXPECT_EQ(made.widthAdjusted, c.adjusted);
        EXPECT_EQ(made.oddWidthKept, c.kept);
        EXPECT_EQ(with.fitted.Width(), made.width);
        EXPECT_EQ(with.fitted.Height(), made.height);
        EXPECT_EQ(with.rule.width, c.ruleWidth);
        EXPECT_TRUE(without.fitted.IsEmpty());
    }
}

// One request, every format from one open and one decode; each output as a
// request of its own format gives it, named after the output.
TEST_F(ConversionJobTest, FurtherFormatsComeFromOneDecodeWithTheirOwnNames) {
    const fs::path file = Written("p.bmp", test_support::EncodeBmp24(test_support::MakeQuadrants(31, 17)));
    JobOptions options;
    options.format = OutputFormat::C;
    options.c.name = "logo";
    options.convert.panelFix = PanelFaultsFrom("bytes");
    ConversionRequest request = PictureRequest(file, options);
    request.alsoFormats = {OutputFormat::Zlv, OutputFormat::Png};
    const ConversionResult all = RunConversionJob(request, m_decoder);
    EXPECT_EQ(m_decoder.streamOpens, 1);
    ASSERT_EQ(all.outputs.size(), 3u);
    const char* const names[] = {"out/photo.h", "out/photo.zlv", "out/photo.png"};
    for (std::size_t i = 0; i < all.outputs.size(); ++i) {
        const JobOutput& made = all.outputs[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(made.fileName, fs::path(names[i]));
        JobOptions alone = options;
        alone.format = made.format;
        if (made.format != OutputFormat::C)
            alone.c = {};
        ConversionRequest one = PictureRequest(file, alone);
        one.outputName = names[i];
        EXPECT_EQ(made.bytes, RunConversionJob(one, m_decoder).outputs.front().bytes);
        EXPECT_EQ(made.cArrayBytes, made.format == OutputFormat::C ? all.outputs[1].bytes.size() : 0u);
    }
}

// The file is opened once, and the decoder reads that stream: it is never
// asked to open the path again (zlvconvert opened every input twice).
TEST_F(ConversionJobTest, AFileIsOpenedOnceForStillsAndFrames) {
    const fs::path still = Written("p.bmp", test_support::EncodeBmp24(test_support::MakeQuadrants(9, 7)));
    const fs::path animation = Written("a.gif", TwoFrameGif());
    JobOptions frames;
    frames.frames = true;
    RunConversionJob(PictureRequest(still), m_decoder);
    RunConversionJob(PictureRequest(still, frames), m_decoder);
    EXPECT_EQ(m_decoder.streamOpens, 2);
    EXPECT_EQ(m_decoder.opens, 0);
    EXPECT_EQ(RunConversionJob(PictureRequest(animation, frames), m_decoder).frameCount, 2u);
    EXPECT_EQ(m_decoder.streamOpens + m_decoder.opens + m_decoder.memoryOpens, 2);
}

// Frames to C: one C file of every frame, then, as asked, each frame's own
// outputs named by FramePath; the array's size is all the frames'.
TEST_F(ConversionJobTest, FramesToCGiveOneFileThenEachFrame) {
    const fs::path file = Written("a.gif", TwoFrameGif());
    JobOptions options;
    options.frames = true;
    options.format = OutputFormat::C;
    ConversionRequest request = PictureRequest(file, options);
    request.alsoFormats = {OutputFormat::Zlv};
    const ConversionResult all = RunConversionJob(request, m_decoder);
    ASSERT_EQ(all.outputs.size(), 3u);
    EXPECT_EQ(all.outputs[0].format, OutputFormat::C);
    EXPECT_EQ(all.outputs[0].fileName, fs::path("out/photo.h"));
    EXPECT_EQ(all.outputs[1].fileName, FramePath("out/photo.zlv", 0));
    EXPECT_EQ(all.outputs[2].fileName, FramePath("out/photo.zlv", 1));
    EXPECT_EQ(all.outputs[2].delayMs, 100);
    EXPECT_EQ(all.outputs[0].cArrayBytes, all.outputs[1].bytes.size() + all.outputs[2].bytes.size());
}

// A .zlv input is taken by its first byte, whatever its name; under
// --frames it is one frame, as a still picture is. No decoder is asked. The
// test card and standard input name no file.
TEST_F(ConversionJobTest, AZlvTheTestCardAndDefaultNames) {
    JobOptions mode4;
    mode4.convert.twoBytesPerPixel = true;
    ConversionRequest card;
    card.options = mode4;
    card.options.testCard = true;
    const JobOutput made = RunConversionJob(card, m_decoder).outputs.front();
    EXPECT_EQ(made.fileName, fs::path("-"));
    EXPECT_EQ(made.bytes, ConvertTestCard(mode4.convert).zlv);

    for (const bool frames : {false, true}) {
        SCOPED_TRACE(frames ? "frames" : "still");
        JobOptions options;
        options.frames = frames;
        ConversionRequest request = PictureRequest(Written("card.jpg", made.bytes), options);
        request.outputName.clear();
        const ConversionResult zlv = RunConversionJob(request, m_decoder);
        ASSERT_EQ(zlv.outputs.size(), 1u);
        EXPECT_EQ(zlv.outputs.front().bytes, made.bytes);
        // The name's stem, not the file's; a frame's number under --frames.
        EXPECT_EQ(zlv.outputs.front().fileName, frames ? FramePath("photo.zlv", 0) : fs::path("photo.zlv"));
    }
    ConversionRequest standardInput;
    standardInput.bytes = made.bytes;
    standardInput.options.format = OutputFormat::Png;
    EXPECT_EQ(RunConversionJob(standardInput, m_decoder).outputs.front().fileName, fs::path("-"));
    EXPECT_EQ(m_decoder.opens + m_decoder.memoryOpens + m_decoder.streamOpens, 0);
}

// A panel's options as the job's.
JobOptions ForPanel(const std::string& panel, OutputFormat format = OutputFormat::Zlv) {
    JobOptions options;
    options.panel = PanelNamed(panel);
    options.format = format;
    return options;
}

// Every panel but zelvane takes the panel conversion: each format's bytes
// are panel_converter's for the same options, named NAME.bin and .png, and
// the output says its format. zelvane with --fill takes it too, and stays a
// .zlv in its mode.
TEST_F(ConversionJobTest, APanelsOutputsAreThePanelConversions) {
    const struct {
        const char* panel;
        bool fill;
        const char* faults;
        DitherMethod dither;
        Rotation rotation;
        const char* format;  // JobOutput::panelFormat
        const char* dataName;
    } cases[] = {
        {"st7735", false, "bytes,red-blue", DitherMethod::None, Rotation::None, "rgb565", "photo.bin"},
        {"gc9a01", true, "inverted", DitherMethod::Ordered, Rotation::Clockwise90, "rgb565", "photo.bin"},
        {"ssd1306", false, "mirrored", DitherMethod::FloydSteinberg, Rotation::None, "mono-pages", "photo.bin"},
        {"ssd1327", false, "", DitherMethod::None, Rotation::Clockwise270, "gray4", "photo.bin"},
        {"ili9488", true, "upside-down", DitherMethod::None, Rotation::None, "rgb666", "photo.bin"},
        {"zelvane", true, "bytes", DitherMethod::None, Rotation::None, "", "photo.zlv"},
    };
    const fs::path file = Written("p.bmp", test_support::EncodeBmp24(test_support::MakeQuadrants(61, 37)));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + (c.fill ? " fill " : " ") + c.faults);
        JobOptions options = ForPanel(c.panel, OutputFormat::Zlv);
        options.fill = c.fill;
        if (*c.faults)
            options.convert.panelFix = PanelFaultsFrom(c.faults);
        options.convert.dither = c.dither;
        options.convert.turn.rotation = c.rotation;
        ConversionRequest request = PictureRequest(file, options);
        request.outputName.clear();
        request.inputName = "out/photo.bmp";
        request.alsoFormats = {OutputFormat::Png, OutputFormat::Wiring};
        const ConversionResult all = RunConversionJob(request, m_decoder);
        ASSERT_EQ(all.outputs.size(), 3u);

        const auto reader = StandardPictureDecoder().Open(file, options.convert.Limits());
        const PanelPicture direct = ConvertForPanel(*reader, options.PanelOptions());
        const JobOutput& data = all.outputs[0];
        EXPECT_EQ(data.fileName, fs::path(c.dataName));
        EXPECT_EQ(data.bytes, direct.data);
        EXPECT_EQ(data.panelFormat, c.format);
        EXPECT_EQ(data.width, direct.layout.width);
        EXPECT_EQ(data.height, direct.layout.height);
        EXPECT_EQ(all.outputs[1].fileName, fs::path("photo.png"));
        EXPECT_EQ(all.outputs[1].bytes, PanelPng(direct, options.convert.panelFix));
        EXPECT_EQ(all.outputs[2].bytes, PanelWiringPng(direct, options.convert.panelFix));

        // The C output records the panel (not the default) among the options that made the data.
        options.format = OutputFormat::C;
        ConversionRequest c99 = PictureRequest(file, options);
        c99.outputName = "out/photo.h";
        const JobOutput header = RunConversionJob(c99, m_decoder).outputs.front();
        const std::string text(header.bytes.begin(), header.bytes.end());
        EXPECT_EQ(text, PanelCSource(direct, "out/photo.h", "photo.bmp", CRecordingOptions(options)));
        const std::string panel = std::string(c.panel) == "zelvane" ? "" : std::string("--panel ") + c.panel;
        const std::string made = "Made with " + panel + (c.fill ? (panel.empty() ? "--fill" : " --fill") : "");
        EXPECT_NE(text.find(made), std::string::npos) << made;
        EXPECT_EQ(header.cArrayBytes, direct.data.size());
    }
}

// --frames and the test card for a panel: each frame as ConvertCanvasForPanel
// makes the composed frame, the C file of them all as PanelCAnimation; the
// card at the panel's full size.
TEST_F(ConversionJobTest, APanelsFramesAndTestCard) {
    const fs::path file = Written("a.gif", TwoFrameGif());
    JobOptions options = ForPanel("pcd8544", OutputFormat::C);
    options.frames = true;
    options.convert.panelFix = PanelFaultsFrom("inverted");
    ConversionRequest request = PictureRequest(file, options);
    request.alsoFormats = {OutputFormat::Zlv};
    const ConversionResult all = RunConversionJob(request, m_decoder);
    ASSERT_EQ(all.outputs.size(), 3u);
    EXPECT_EQ(all.outputs[1].fileName, FramePath("out/photo.bin", 0));
    EXPECT_EQ(all.outputs[2].delayMs, 100);

    const std::vector<Picture> canvases = {test_support::MakeQuadrants(9, 7),
                                           test_support::TurnedByHand(test_support::MakeQuadrants(9, 7), 180, Flip::None)};
    std::vector<PanelPicture> frames;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        frames.push_back(ConvertCanvasForPanel(canvases[i], options.PanelOptions()));
        EXPECT_EQ(all.outputs[i + 1].bytes, frames.back().data) << "frame " << i;
    }
    const std::string c = PanelCAnimation(frames, {100, 100}, "out/photo.h", "photo.bmp", CRecordingOptions(options));
    EXPECT_EQ(std::string(all.outputs[0].bytes.begin(), all.outputs[0].bytes.end()), c);

    ConversionRequest card;
    card.options = ForPanel("ssd1331");
    card.options.testCard = true;
    card.options.convert.turn.rotation = Rotation::Clockwise180;
    const JobOutput made = RunConversionJob(card, m_decoder).outputs.front();
    EXPECT_EQ(made.bytes, PanelTestCard(card.options.PanelOptions()).data);
    EXPECT_EQ(made.width, 96);
    EXPECT_EQ(made.height, 64);
}

// A .zlv is already 130 x 130 at 12 bits: for another panel it is refused,
// naming the panel, whether told by its first byte or handed back as it is.
TEST_F(ConversionJobTest, AZlvIsRefusedForAnotherPanel) {
    ConversionRequest card;
    card.options.testCard = true;
    const Bytes zlv = RunConversionJob(card, m_decoder).outputs.front().bytes;
    for (const bool asItIs : {false, true}) {
        ConversionRequest request = PictureRequest(Written("card.zlv", zlv), ForPanel("st7789"));
        request.zlvAsItIs = asItIs;
        try {
            RunConversionJob(request, m_decoder);
            ADD_FAILURE() << "a .zlv converted for st7789";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("--panel st7789 takes a picture, not a .zlv", 0), 0u) << e.what();
            EXPECT_EQ(FailureOf(e).kind, JobFailureKind::BadOption);
        }
    }
}

// The options a panel cannot take are the command line's usage errors,
// with the reason; --c-type uint16_t only for 16-bit pixels.
TEST(JobPanelOptionsTest, WhatAPanelCannotTakeIsRefusedWithItsReason) {
    const auto refusal = [](const JobOptions& options) -> std::string {
        try {
            CheckJobOptions(options);
        } catch (const OptionValueError& e) {
            return e.what();
        }
        return "";
    };
    JobOptions redBlue = ForPanel("ssd1306");
    redBlue.convert.panelFix = PanelFaultsFrom("red-blue");
    EXPECT_EQ(refusal(redBlue), "'red-blue' cannot happen to a mono-pages panel: it shows grey only, no red or blue");
    JobOptions both = ForPanel("st7735");
    both.fill = true;
    both.convert.stretchToFit = true;
    EXPECT_EQ(refusal(both), "--fill and --stretch cannot be used together");
    JobOptions twoBytes = ForPanel("st7735");
    twoBytes.convert.twoBytesPerPixel = true;
    EXPECT_NE(refusal(twoBytes).find("--two-bytes serves the 12-bit panels only"), std::string::npos);
    for (const auto& [panel, refused] : {std::pair{"ssd1306", true}, {"ili9488", true}, {"st7735", false},
                                         {"8x8:rgb444", true}}) {
        SCOPED_TRACE(panel);
        JobOptions words = ForPanel(panel, OutputFormat::C);
        words.c.type = CElementType::Uint16;
        EXPECT_EQ(refusal(words).rfind("--c-type uint16_t holds rgb565 pixels", 0) == 0, refused) << refusal(words);
    }
    JobOptions rgb444Words = ForPanel("8x8:rgb444", OutputFormat::C);
    rgb444Words.c.type = CElementType::Uint16;
    rgb444Words.convert.twoBytesPerPixel = true;
    EXPECT_EQ(refusal(rgb444Words), "");
    try {
        PanelNamed("st7796");
        ADD_FAILURE() << "st7796 taken";
    } catch (const OptionValueError& e) {
        EXPECT_NE(std::string(e.what()).find("--panel: unknown panel 'st7796' (known panels: zelvane, st7735,"),
                  std::string::npos) << e.what();
    }
}

// The kinds the browser's error codes come from, each as zlvconvert words it.
TEST(JobFailureTest, EachFailureHasItsKindAndText) {
    const struct {
        std::exception_ptr error;
        JobFailureKind kind;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), JobFailureKind::OutOfMemory, "out of memory"},
        {std::make_exception_ptr(OptionValueError("unknown --round 'x'")), JobFailureKind::BadOption, "unknown --round 'x'"},
        {std::make_exception_ptr(ConversionError("picture too large (1 x 2)")), JobFailureKind::TooLarge, nullptr},
        {std::make_exception_ptr(ConversionError("not enough memory (x)")), JobFailureKind::OutOfMemory, nullptr},
        {std::make_exception_ptr(ConversionError("cannot decode (x)")), JobFailureKind::CannotDecode, nullptr},
        {std::make_exception_ptr(ConversionError("not a well-formed .zlv file (x)")), JobFailureKind::CannotDecode, nullptr},
        {std::make_exception_ptr(ConversionError("--c-type uint16_t holds ...")), JobFailureKind::BadOption, nullptr},
        {std::make_exception_ptr(ConversionError("cannot write standard output")), JobFailureKind::Other, nullptr},
        {std::make_exception_ptr(std::runtime_error("other")), JobFailureKind::Other, "other"},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            SCOPED_TRACE(e.what());
            const JobFailure failure = FailureOf(e);
            EXPECT_EQ(failure.kind, c.kind);
            EXPECT_EQ(failure.text, c.text ? c.text : e.what());
        }
    }
}

}  // namespace
}  // namespace zelvane
