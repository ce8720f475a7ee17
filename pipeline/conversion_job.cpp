#include "conversion_job.h"

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "frame_converter.h"
#include "input_stream.h"
#include "option_values.h"
#include "panel_converter.h"
#include "picture_converter.h"
#include "zlv_input.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

// The request's input, opened once: its file's stream, read by the .zlv
// rule and then by the decoder, or its bytes.
class JobInput {
public:
    explicit JobInput(ConversionRequest& request) : m_request(request) {
        if (!request.file.empty())
            m_file = std::make_unique<FileInputStream>(request.file);
    }

    // By its first byte (zlv_input.h).
    bool IsZlv() {
        if (!m_file)
            return LooksLikeZlv(m_request.bytes.data(), m_request.bytes.size());
        std::uint8_t first = 0;
        return LooksLikeZlv(&first, PeekStart(*m_file, &first, 1));
    }

    // The .zlv's bytes: a named file's are read only as far as the longest
    // .zlv and a byte (enough to tell one too long); standard input, and a
    // .zlv handed back to be taken as it is, are read whole.
    std::vector<std::uint8_t> ZlvBytes() {
        if (!m_file)
            return std::move(m_request.bytes);
        const bool whole = m_request.zlvAsItIs || IsStandardStreamName(m_request.inputName);
        return ReadUpTo(*m_file, whole ? std::numeric_limits<std::size_t>::max() - 1 : kLongestZlv);
    }

    std::unique_ptr<PictureReader> OpenPicture(PictureDecoder& decoder, const DecodeLimits& limits) {
        if (!m_file)
            return decoder.OpenMemory(m_request.bytes.data(), m_request.bytes.size(), limits);
        return decoder.OpenStream(std::move(m_file), m_request.file, limits);
    }

    std::vector<ConvertedFrame> Frames(PictureDecoder& decoder, const ConvertOptions& options) {
        if (!m_file)
            return ConvertFrames(m_request.bytes, decoder, options);
        return ConvertFrames(std::move(m_file), m_request.file, decoder, options);
    }

    std::vector<PanelFrame> PanelFrames(PictureDecoder& decoder, const PanelConvertOptions& options) {
        if (!m_file)
            return ConvertPanelFrames(m_request.bytes, decoder, options);
        return ConvertPanelFrames(std::move(m_file), m_request.file, decoder, options);
    }

private:
    ConversionRequest& m_request;
    std::unique_ptr<InputStream> m_file;
};

class Job {
public:
    Job(ConversionRequest& request, PictureDecoder& decoder)
        : m_request(request), m_decoder(decoder), m_options(request.options),
          m_panel(m_options.PanelOptions()), m_c(CRecordingOptions(m_options)),
          m_inputName(m_options.testCard ? fs::path("the test card") : request.inputName),
          m_outputName(request.outputName.empty() ? DefaultOutputName() : request.outputName) {}

    ConversionResult Run() {
        CheckJobOptions(m_options);
        if (m_options.testCard) {
            if (m_options.TakesPanelRoute())
                AddPanelStill(PanelTestCard(m_panel));
            else
                AddStill(ConvertTestCard(m_options.convert));
            return std::move(m_result);
        }
        JobInput input(m_request);
        const bool zlv = m_request.zlvAsItIs || input.IsZlv();
        if (zlv && !m_options.panel.zlvFile)
            throw ConversionError("--panel " + m_options.panel.name + " takes a picture, not a .zlv: its picture "
                                  "is already cut down to 130 x 130 and 12 bits (convert the original)");
        if (m_request.zlvAsItIs)
            AddStill(ZlvAsItIs(input.ZlvBytes()));
        else if (zlv)
            AddZlv(ConvertZlv(input.ZlvBytes(), m_options.convert));
        else if (m_options.TakesPanelRoute())
            AddPanelPicture(input);
        else if (m_options.frames)
            AddFrames(input.Frames(m_decoder, m_options.convert));
        else
            AddStill(ConvertPicture(*input.OpenPicture(m_decoder, m_options.convert.Limits()), m_options.convert,
                                    m_request.fitted ? &m_kept : nullptr));
        m_result.fitted = std::move(m_kept.picture);
        m_result.rule = m_kept.rule;
        return std::move(m_result);
    }

private:
    fs::path DefaultOutputName() const {
        if (IsStandardStreamName(m_inputName) || m_options.testCard)
            return "-";
        return OutputNameFor(m_inputName, m_options.format, m_options.panel);
    }

    // The request's output for its format; a further format's takes its extension.
    fs::path NameFor(OutputFormat format) const {
        if (format == m_options.format || IsStandardStreamName(m_outputName))
            return m_outputName;
        return fs::path(m_outputName).replace_extension(OutputExtension(format, m_options.panel));
    }

    std::vector<OutputFormat> Formats() const {
        std::vector<OutputFormat> formats{m_options.format};
        formats.insert(formats.end(), m_request.alsoFormats.begin(), m_request.alsoFormats.end());
        return formats;
    }

    JobOutput Described(OutputFormat format, const ConvertedPicture& picture, const fs::path& name) const {
        JobOutput made;
        made.format = format;
        made.fileName = name;
        made.mode = picture.mode;
        made.width = picture.width;
        made.height = picture.height;
        made.widthAdjusted = picture.widthAdjusted;
        made.oddWidthKept = picture.oddWidthKept;
        return made;
    }

    JobOutput Encoded(OutputFormat format, const ConvertedPicture& picture, const fs::path& name) const {
        CheckCElementType(format, m_options.c.type, picture.mode);
        JobOutput made = Described(format, picture, name);
        made.bytes = EncodeOutput(format, picture.zlv, CNamesFor(name, m_inputName), SourceNameFor(m_inputName), m_c,
                                  m_options.convert.panelFix);
        if (format == OutputFormat::C)
            made.cArrayBytes = CArrayBytes(picture.zlv, m_options.c.type);
        return made;
    }

    void AddStill(const ConvertedPicture& picture) {
        for (const OutputFormat format : Formats())
            m_result.outputs.push_back(Encoded(format, picture, NameFor(format)));
    }

    // A .zlv input is a still; under --frames, one frame without a delay, as
    // a still picture is.
    void AddZlv(ConvertedPicture zlv) {
        if (!m_options.frames)
            return AddStill(zlv);
        std::vector<ConvertedFrame> one(1);
        one.front().picture = std::move(zlv);
        AddFrames(one);
    }

    // The frames to C as one file: every frame's .zlv in one array, with the delays.
    JobOutput AnimationAsC(const std::vector<ConvertedFrame>& frames) const {
        std::vector<std::vector<std::uint8_t>> zlvs;
        std::vector<std::int32_t> delays;
        JobOutput all = Described(OutputFormat::C, frames.front().picture, m_outputName);
        for (const ConvertedFrame& frame : frames) {
            CheckCElementType(OutputFormat::C, m_options.c.type, frame.picture.mode);
            zlvs.push_back(frame.picture.zlv);
            delays.push_back(frame.delayMs);
            all.cArrayBytes += CArrayBytes(frame.picture.zlv, m_options.c.type);
        }
        const std::string text =
            CAnimationFor(zlvs, delays, CNamesFor(m_outputName, m_inputName), SourceNameFor(m_inputName), m_c);
        all.bytes.assign(text.begin(), text.end());
        return all;
    }

    void AddFrames(const std::vector<ConvertedFrame>& frames) {
        m_result.frameCount = frames.size();
        std::vector<OutputFormat> each = Formats();
        if (m_options.format == OutputFormat::C) {
            m_result.outputs.push_back(AnimationAsC(frames));
            each.erase(each.begin());
        }
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (const OutputFormat format : each) {
                JobOutput made = Encoded(format, frames[i].picture, FramePath(NameFor(format), i));
                made.delayMs = frames[i].delayMs;
                m_result.outputs.push_back(std::move(made));
            }
    }

    // --panel and --fill: every picture through the panel conversion.
    void AddPanelPicture(JobInput& input) {
        if (!m_options.frames)
            return AddPanelStill(ConvertForPanel(*input.OpenPicture(m_decoder, m_options.convert.Limits()), m_panel));
        AddPanelFrames(input.PanelFrames(m_decoder, m_panel));
    }

    JobOutput DescribedPanel(OutputFormat format, const PanelPicture& picture, const fs::path& name) const {
        JobOutput made;
        made.format = format;
        made.fileName = name;
        made.mode = picture.layout.rgb444Mode;
        made.width = picture.layout.width;
        made.height = picture.layout.height;
        made.widthAdjusted = picture.widthAdjusted;
        made.oddWidthKept = picture.oddWidthKept;
        if (!picture.IsZlvFile())
            made.panelFormat = PanelFormatName(picture.layout.format);
        return made;
    }

    // A panel's data as the format's file.
    JobOutput EncodedPanel(OutputFormat format, const PanelPicture& picture, const fs::path& name) const {
        if (picture.IsZlvFile())
            CheckCElementType(format, m_options.c.type, picture.layout.rgb444Mode);
        JobOutput made = DescribedPanel(format, picture, name);
        const PanelFaults& faults = m_options.convert.panelFix;
        switch (format) {
        case OutputFormat::Zlv:
            made.bytes = picture.data;
            break;
        case OutputFormat::C: {
            const std::string text = PanelCSource(picture, CNamesFor(name, m_inputName), SourceNameFor(m_inputName), m_c);
            made.bytes.assign(text.begin(), text.end());
            made.cArrayBytes = PanelCArrayBytes(picture);
            break;
        }
        case OutputFormat::Png:
            made.bytes = PanelPng(picture, faults);
            break;
        case OutputFormat::Wiring:
            made.bytes = PanelWiringPng(picture, faults);
            break;
        }
        return made;
    }

    // The C array's size in bytes: the data, or for zelvane the .zlv's as today.
    std::size_t PanelCArrayBytes(const PanelPicture& picture) const {
        if (picture.IsZlvFile())
            return CArrayBytes(picture.data, m_options.c.type);
        return picture.data.size();
    }

    void AddPanelStill(const PanelPicture& picture) {
        for (const OutputFormat format : Formats())
            m_result.outputs.push_back(EncodedPanel(format, picture, NameFor(format)));
    }

    // As AddFrames: with format C one file of every frame, then each frame
    // once per other format.
    void AddPanelFrames(const std::vector<PanelFrame>& frames) {
        m_result.frameCount = frames.size();
        std::vector<OutputFormat> each = Formats();
        if (m_options.format == OutputFormat::C) {
            std::vector<PanelPicture> pictures;
            std::vector<std::int32_t> delays;
            JobOutput all = DescribedPanel(OutputFormat::C, frames.front().picture, m_outputName);
            for (const PanelFrame& frame : frames) {
                if (frame.picture.IsZlvFile())
                    CheckCElementType(OutputFormat::C, m_options.c.type, frame.picture.layout.rgb444Mode);
                pictures.push_back(frame.picture);
                delays.push_back(frame.delayMs);
                all.cArrayBytes += PanelCArrayBytes(frame.picture);
            }
            const std::string text = PanelCAnimation(pictures, delays, CNamesFor(m_outputName, m_inputName),
                                                     SourceNameFor(m_inputName), m_c);
            all.bytes.assign(text.begin(), text.end());
            m_result.outputs.push_back(std::move(all));
            each.erase(each.begin());
        }
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (const OutputFormat format : each) {
                JobOutput made = EncodedPanel(format, frames[i].picture, FramePath(NameFor(format), i));
                made.delayMs = frames[i].delayMs;
                m_result.outputs.push_back(std::move(made));
            }
    }

    ConversionRequest& m_request;
    PictureDecoder& m_decoder;
    const JobOptions m_options;  // the request's, with the run's budget
    const PanelConvertOptions m_panel;  // the same for the panel conversion
    const COutputOptions m_c;    // with the record of how the data was made
    const fs::path m_inputName;
    const fs::path m_outputName;
    FittedCopy m_kept;
    ConversionResult m_result;
};

}  // namespace

namespace {

// The plain card (no fix, no turn), shown through the faults: what the user
// compares with their panel until the two look alike.
ConversionResult SimulatedPanel(const JobOptions& options) {
    CheckJobOptions(options);
    if (!options.testCard || options.format != OutputFormat::Png)
        throw OptionValueError("simulate needs testCard and format \"png\", without alsoFormats");
    PanelConvertOptions card = options.PanelOptions();
    const PanelFaults faults = card.convert.panelFix;
    card.convert.panelFix = {};
    card.convert.turn = {};
    const PanelPicture made = PanelTestCard(card);
    JobOutput shown;
    shown.format = OutputFormat::Png;
    shown.fileName = "-";
    shown.bytes = PanelPng(made, faults);
    shown.width = made.layout.width;
    shown.height = made.layout.height;
    ConversionResult result;
    result.outputs.push_back(std::move(shown));
    return result;
}

}  // namespace

ConversionResult RunConversionJob(ConversionRequest request, PictureDecoder& decoder) {
    if (request.simulatePanel) {
        if (!request.alsoFormats.empty())
            throw OptionValueError("simulate needs testCard and format \"png\", without alsoFormats");
        return SimulatedPanel(request.options);
    }
    return Job(request, decoder).Run();
}

JobFailure FailureOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return {JobFailureKind::OutOfMemory, "out of memory"};
    if (dynamic_cast<const OptionValueError*>(&error))
        return {JobFailureKind::BadOption, error.what()};
    if (!dynamic_cast<const ConversionError*>(&error))
        return {JobFailureKind::Other, error.what()};
    static const struct {
        const char* start;
        JobFailureKind kind;
    } kKinds[] = {{"picture too large", JobFailureKind::TooLarge},   {"not enough memory", JobFailureKind::OutOfMemory},
                  {"cannot decode", JobFailureKind::CannotDecode},    {"not a well-formed", JobFailureKind::CannotDecode},
                  {"--", JobFailureKind::BadOption}};
    const std::string text = error.what();
    for (const auto& kind : kKinds)
        if (text.rfind(kind.start, 0) == 0)
            return {kind.kind, text};
    return {JobFailureKind::Other, text};
}

const char* OutputExtension(OutputFormat format, const PanelSpec& panel) {
    return format == OutputFormat::Zlv ? PanelDataExtension(panel) : ExtensionOf(format);
}

fs::path OutputNameFor(const fs::path& input, OutputFormat format, const PanelSpec& panel) {
    return input.stem().native() + fs::path(OutputExtension(format, panel)).native();
}

}  // namespace zelvane
