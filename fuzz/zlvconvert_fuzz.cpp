// libFuzzer harness: any bytes through zlvconvert's whole road in memory,
// the platform decoder (our own decoders, GdkPixbuf behind them) at the
// programs' own pixel limit -> size rule -> fitted decode -> dither ->
// encode -> read back, PNG, wiring sheet and C outputs. A ConversionError is
// the expected answer to bad input; any other exception escaping, every
// sanitizer report, and a run past fuzz/run.sh's memory or time bound is a
// finding.

#include <cstdint>
#include <cstdlib>

#include "dither.h"
#include "lcd_bitmap_reader.h"
#include "picture_decoder.h"
#include "output_formats.h"
#include "picture_converter.h"
#include "preview_size.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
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
    try {
        auto reader = decoder->OpenMemory(data, size, zelvane::DecodeLimits{zelvane::kDefaultMaxPixels});
        // The dialog trusts the decoder's own size check: ConvertPicture's
        // second one must not be what refuses a picture.
        Check(std::int64_t{reader->SourceWidth()} * reader->SourceHeight() <= zelvane::kDefaultMaxPixels);
        const zelvane::ConvertedPicture out = zelvane::ConvertPicture(*reader, options);
        const zelvane::LcdBitmapInfo info = zelvane::ReadLcdBitmapInfo(out.zlv.data(), out.zlv.size());
        Check(info.width == out.width && info.height == out.height && info.mode == out.mode);
        Check(out.width >= 1 && out.width <= zelvane::kPanelEdge && out.height >= 1 && out.height <= zelvane::kPanelEdge);
        Check(!zelvane::PanelPreviewPng(out.zlv).empty());
        Check(!zelvane::WiringSheetPng(out.zlv).empty());
        Check(!zelvane::CHeaderFor(out.zlv, "fuzz.h", "fuzz input").empty());
    } catch (const zelvane::ConversionError&) {
    }
}

void ReadZlvBytes(const std::uint8_t* data, std::size_t size) {
    try {
        const zelvane::Picture shown = zelvane::DecodeLcdBitmap(data, size);
        Check(shown.Width() <= zelvane::kPanelEdge && shown.Height() <= zelvane::kPanelEdge);
    } catch (const zelvane::MalformedLcdBitmapError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConvertPictureBytes(data, size);
    ReadZlvBytes(data, size);
    return 0;
}
