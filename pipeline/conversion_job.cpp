/*
 * Turns one request into finished outputs held in memory. Run checks the options, picks one route
 * (test card, .zlv as it is, .zlv made for the panel, frames or a still) and collects a JobOutput
 * per format in m_result, which it hands over at the end. JobInput keeps the input between the
 * first-byte test and the call that consumes it, so that test has to come first. FailureOf sorts
 * the exceptions of such a run into kinds by type, then by the start of the text.
 */
#include "conversion_job.h"

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "frame_converter.h"
#include "input_stream.h"
#include "option_values.h"
#include "picture_converter.h"
#include "zlv_input.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

// The request's input, opened once: its file's stream, read by the .zlv
// rule and then by the decoder, or its bytes.
class JobInput {
public:
    // A named file wins over the bytes. From here on a null m_file means that the input is
    // m_request.bytes, and each method below branches on that.
    explicit JobInput(ConversionRequest& request) : m_request(request) {
        if (!request.file.empty())
            m_file = std::make_unique<FileInputStream>(request.file);
    }

    // By its first byte (zlv_input.h).
    bool IsZlv() {
        if (!m_file)
            return LooksLikeZlv(m_request.bytes.data(), m_request.bytes.size());
        // The byte has to stay in the stream, because the same stream goes on to ZlvBytes or to
        // the decoder afterwards.
        std::uint8_t first = 0;
        return LooksLikeZlv(&first, PeekStart(*m_file, &first, 1));
    }

    // The .zlv's bytes: a named file's are read only as far as the longest
    // .zlv and a byte (enough to tell one too long); standard input, and a
    // .zlv handed back to be taken as it is, are read whole.
    std::vector<std::uint8_t> ZlvBytes() {
        // Empties the request's bytes rather than copying them, so nothing may read them after
        // this call.
        if (!m_file)
            return std::move(m_request.bytes);
        const bool whole = m_request.zlvAsItIs || IsStandardStreamName(m_request.inputName);
        // The limit for a whole read is one below the largest size_t, so that the limit plus one
        // extra byte still fits the type instead of wrapping to 0.
        return ReadUpTo(*m_file, whole ? std::numeric_limits<std::size_t>::max() - 1 : kLongestZlv);
    }

    // Gives the stream away: m_file is null afterwards, and a second call would wrongly take the
    // memory branch, so call this or Frames once, and last. The memory branch passes a pointer
    // into the request's bytes, which must stay put while the reader is in use.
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

private:
    ConversionRequest& m_request;
    std::unique_ptr<InputStream> m_file;
};

class Job {
public:
    // The members are initialised in the order they are declared, not the order written here.
    // m_outputName has to stay declared after m_options and m_inputName, because DefaultOutputName
    // reads both.
    Job(ConversionRequest& request, PictureDecoder& decoder)
        : m_request(request), m_decoder(decoder), m_options(request.options),
          m_c(CRecordingOptions(m_options.c, m_options.convert)),
          m_inputName(m_options.testCard ? fs::path("the test card") : request.inputName),
          m_outputName(request.outputName.empty() ? DefaultOutputName() : request.outputName) {}

    // Good for one call per Job, since m_result is moved out. The order of the branches matters:
    // zlvAsItIs is asked before the first byte is looked at, and a .zlv is recognised before
    // --frames or the picture decoder gets the input.
    ConversionResult Run() {
        // Comes before the input is opened, so options that do not go together are refused without
        // touching the file.
        CheckJobOptions(m_options);
        if (m_options.testCard) {
            AddStill(ConvertTestCard(m_options.convert));
            return std::move(m_result);
        }
        JobInput input(m_request);
        if (m_request.zlvAsItIs)
            AddStill(ZlvAsItIs(input.ZlvBytes()));
        else if (input.IsZlv())
            AddZlv(ConvertZlv(input.ZlvBytes(), m_options.convert));
        else if (m_options.frames)
            AddFrames(input.Frames(m_decoder, m_options.convert));
        else
            AddStill(ConvertPicture(*input.OpenPicture(m_decoder, m_options.convert.Limits()), m_options.convert,
                                    m_request.fitted ? &m_kept : nullptr));
        // m_kept is passed only to the ConvertPicture call, and only when the request asks for the
        // fitted picture. On the other routes these two lines hand on its initial values.
        m_result.fitted = std::move(m_kept.picture);
        m_result.rule = m_kept.rule;
        return std::move(m_result);
    }

private:
    fs::path DefaultOutputName() const {
        // Neither standard input nor the test card has a file name to derive one from.
        if (IsStandardStreamName(m_inputName) || m_options.testCard)
            return "-";
        return OutputNameFor(m_inputName, m_options.format);
    }

    // The request's output for its format; a further format's takes its extension.
    fs::path NameFor(OutputFormat format) const {
        // The requested format keeps the name exactly as given: with "out/a.bin" and format zlv,
        // the .zlv stays "out/a.bin", and only a further format has .bin replaced.
        if (format == m_options.format || IsStandardStreamName(m_outputName))
            return m_outputName;
        return fs::path(m_outputName).replace_extension(ExtensionOf(format));
    }

    // The requested format comes first; AddFrames relies on that when it erases the first entry.
    std::vector<OutputFormat> Formats() const {
        std::vector<OutputFormat> formats{m_options.format};
        formats.insert(formats.end(), m_request.alsoFormats.begin(), m_request.alsoFormats.end());
        return formats;
    }

    // Fills in what is the same for a still and a frame. The bytes, the delay and the C array's
    // size keep their defaults until the caller sets them.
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
        // Needs the mode of the converted picture, so it cannot be done along with the option
        // checks at the start of Run.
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
        // Built with one default element and then moved into, as an initialiser list would copy
        // the picture. The delay stays 0.
        std::vector<ConvertedFrame> one(1);
        one.front().picture = std::move(zlv);
        AddFrames(one);
    }

    // The frames to C as one file: every frame's .zlv in one array, with the delays.
    JobOutput AnimationAsC(const std::vector<ConvertedFrame>& frames) const {
        std::vector<std::vector<std::uint8_t>> zlvs;
        std::vector<std::int32_t> delays;
        // The size and mode reported for the whole animation are the first frame's, so frames must
        // not be empty.
        JobOutput all = Described(OutputFormat::C, frames.front().picture, m_outputName);
        for (const ConvertedFrame& frame : frames) {
            CheckCElementType(OutputFormat::C, m_options.c.type, frame.picture.mode);
            zlvs.push_back(frame.picture.zlv);
            delays.push_back(frame.delayMs);
            all.cArrayBytes += CArrayBytes(frame.picture.zlv, m_options.c.type);
        }
        // The two lists run in step: zlvs[i] and delays[i] belong to the same frame.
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
            // Drops the C entry just written as one file. With format C, PNG as a further format
            // and 2 frames, this leaves 1 + 2 = 3 outputs; with C alone the loop below adds
            // nothing.
            each.erase(each.begin());
        }
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (const OutputFormat format : each) {
                JobOutput made = Encoded(format, frames[i].picture, FramePath(NameFor(format), i));
                made.delayMs = frames[i].delayMs;
                m_result.outputs.push_back(std::move(made));
            }
    }

    ConversionRequest& m_request;
    PictureDecoder& m_decoder;
    const JobOptions m_options;  // the request's, with the run's budget
    const COutputOptions m_c;    // with the record of how the data was made
    const fs::path m_inputName;
    const fs::path m_outputName;
    FittedCopy m_kept;
    ConversionResult m_result;
};

}  // namespace

ConversionResult RunConversionJob(ConversionRequest request, PictureDecoder& decoder) {
    // The job holds a reference to the by-value parameter, which lives until this call returns, so
    // it can move the bytes out without touching the caller's own request.
    return Job(request, decoder).Run();
}

JobFailure FailureOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return {JobFailureKind::OutOfMemory, "out of memory"};
    if (dynamic_cast<const OptionValueError*>(&error))
        return {JobFailureKind::BadOption, error.what()};
    if (!dynamic_cast<const ConversionError*>(&error))
        return {JobFailureKind::Other, error.what()};
    // Matched against the start of the message, so rewording a ConversionError elsewhere can
    // change its kind without any error here.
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

fs::path OutputNameFor(const fs::path& input, OutputFormat format) {
    // Joined as native strings, because the path operator / would put a separator before the
    // extension. The stem drops the folder too: "photos/cat.jpg" becomes "cat.zlv".
    return input.stem().native() + fs::path(ExtensionOf(format)).native();
}

}  // namespace zelvane
