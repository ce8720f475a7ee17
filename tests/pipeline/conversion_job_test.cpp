#include "conversion_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "frame_converter.h"
#include "input_stream.h"
#include "option_values.h"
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
    fs::path m_folder = fs::temp_directory_path() /
                        ("zelvane-job-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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
