// libFuzzer harness: any bytes through zlvconvert's whole road in memory,
// the platform decoder (our own decoders, GdkPixbuf behind them) at the
// programs' own pixel limit -> size rule -> fitted decode -> dither ->
// encode -> read back, PNG, wiring sheet and C outputs, with a turn and
// panel faults; a well-formed .zlv made for a faulty panel must show on it
// as it was, turned or not; a GIF also through --frames' road, every frame
// composed and converted under a budget of the harness's own. A
// ConversionError is
// the expected answer to bad input; any other exception escaping, every
// sanitizer report, and a run past fuzz/run.sh's memory or time bound is a
// finding.

#include <cstdint>
#include <cstdlib>

#include "dither.h"
#include "frame_converter.h"
#include "lcd_bitmap_reader.h"
#include "picture_decoder.h"
#include "output_formats.h"
#include "panel_faults.h"
#include "picture_turn.h"
#include "picture_converter.h"
#include "preview_size.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Six bits, one a fault.
zelvane::PanelFaults FaultsFrom(unsigned bits) {
    zelvane::PanelFaults faults;
    for (zelvane::PanelFault fault : zelvane::AllPanelFaults())
        if (bits >> static_cast<unsigned>(fault) & 1)
            faults.Add(fault);
    return faults;
}

bool SamePicture(const zelvane::Picture& a, const zelvane::Picture& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x)
            if (a.PixelAt(x, y) != b.PixelAt(x, y))
                return false;
    return true;
}

void ConvertPictureBytes(const std::uint8_t* data, std::size_t size) {
    static const auto decoder = zelvane::CreatePlatformPictureDecoder();
    // The options come from the last byte; formats ignore trailing bytes.
    const std::uint8_t flags = size ? data[size - 1] : 0;
    zelvane::ConvertOptions options;
    options.stretchToFit = flags & 1;
    options.twoBytesPerPixel = (flags >> 1) & 1;
    options.dither = static_cast<zelvane::DitherMethod>((flags >> 2) % 3);
    options.orientation = (flags >> 4) & 1 ? zelvane::OrientationUse::KeepStored : zelvane::OrientationUse::Apply;
    options.rounding = (flags >> 5) & 1 ? zelvane::LevelRounding::Nearest : zelvane::LevelRounding::Truncate;
    options.maxPixels = zelvane::kDefaultMaxPixels;
    options.turn.rotation = static_cast<zelvane::Rotation>(flags >> 6);
    options.panelFix = FaultsFrom(size > 1 ? data[size - 2] : 0);
    try {
        auto reader = decoder->OpenMemory(data, size, zelvane::DecodeLimits{zelvane::kDefaultMaxPixels});
        // The dialog trusts the decoder's own size check: ConvertPicture's
        // second one must not be what refuses a picture.
        Check(std::int64_t{reader->SourceWidth()} * reader->SourceHeight() <= zelvane::kDefaultMaxPixels);
        const zelvane::ConvertedPicture out = zelvane::ConvertPicture(*reader, options);
        const zelvane::LcdBitmapInfo info = zelvane::ReadLcdBitmapInfo(out.zlv.data(), out.zlv.size());
        Check(info.width == out.width && info.height == out.height && info.mode == out.mode);
        Check(out.width >= 1 && out.width <= zelvane::kPanelEdge && out.height >= 1 && out.height <= zelvane::kPanelEdge);
        Check(!zelvane::PanelPreviewPng(out.zlv, options.panelFix).empty());
        Check(!zelvane::WiringSheetPng(out.zlv, options.panelFix).empty());
        Check(!zelvane::CHeaderFor(out.zlv, "fuzz.h", "fuzz input").empty());
    } catch (const zelvane::ConversionError&) {
    }
}

// zlvconvert --frames: every frame composed on the canvas, which the budget
// bounds (the run's memory bound holds it twice over), then converted.
void ConvertFrameBytes(const std::uint8_t* data, std::size_t size) {
    static const auto decoder = zelvane::CreatePlatformPictureDecoder();
    if (size < 6 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return;
    static zelvane::MemoryBudget budget(std::uint64_t{64} << 20);
    zelvane::ConvertOptions options;
    options.twoBytesPerPixel = data[size - 1] & 1;
    options.budget = &budget;
    try {
        const std::vector<std::uint8_t> bytes(data, data + size);
        const std::vector<zelvane::ConvertedFrame> frames = zelvane::ConvertFrames(bytes, *decoder, options);
        Check(!frames.empty() && frames.size() <= static_cast<std::size_t>(zelvane::kDefaultMaxAnimationFrames));
        for (const zelvane::ConvertedFrame& frame : frames) {
            const zelvane::LcdBitmapInfo info = zelvane::ReadLcdBitmapInfo(frame.picture.zlv.data(), frame.picture.zlv.size());
            Check(info.width == frames.front().picture.width && info.height == frames.front().picture.height);
            Check(frame.delayMs >= 0);
        }
    } catch (const zelvane::ConversionError&) {
    }
    Check(budget.InUse() == 0);
}

void ReadZlvBytes(const std::uint8_t* data, std::size_t size) {
    try {
        const zelvane::Picture shown = zelvane::DecodeLcdBitmap(data, size);
        Check(shown.Width() <= zelvane::kPanelEdge && shown.Height() <= zelvane::kPanelEdge);
        const zelvane::ZlvBytes zlv(data, data + size);
        const zelvane::PanelFaults faults = FaultsFrom(size > 3 ? data[3] : 0);
        const zelvane::ZlvBytes fixed = zelvane::CompensatePanelFaults(zlv, faults);
        Check(fixed.size() == size && SamePicture(zelvane::ShownByPanel(fixed, faults), shown));
        const zelvane::ZlvBytes turned = zelvane::TurnedZlv(zlv, {zelvane::Rotation::Clockwise90, zelvane::Flip::None});
        Check(turned[1] == zlv[2] && turned[2] == zlv[1]);
    } catch (const zelvane::MalformedLcdBitmapError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConvertPictureBytes(data, size);
    ConvertFrameBytes(data, size);
    ReadZlvBytes(data, size);
    return 0;
}
