/*
 * Puts giflib's record-by-record reading behind GifInput and turns giflib's colour tables into
 * fixed 256-entry palettes. Bytes are pulled by giflib through OnRead; an exception there is kept
 * as text in m_readError, and Failure puts that text ahead of giflib's own code once the call has
 * returned. The order of calls matters: ReadToNextImage makes an image current, and ReadLine,
 * SkipImageData and ImagePalette then work on that image. TakeInput ends the use of the object.
 */
#include "gif_file.h"

#include <algorithm>

namespace zelvane {

namespace {

// Extension blocks skipped before an image; a file of nothing else is
// refused once it passes this many rather than read to its end.
constexpr long kMaxExtensionBlocks = 100000;

// Empty for a block of the wrong length, as if it were not there.
std::optional<GraphicsControlBlock> ControlOf(const GifByteType* block) {
    GraphicsControlBlock gcb{};
    // A giflib extension block starts with its length byte, so the contents begin at block + 1.
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_ERROR)
        return std::nullopt;
    return gcb;
}

}  // namespace

GifPalette DefaultGifPalette() {
    GifPalette palette;
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        palette[static_cast<std::size_t>(i)] = {level, level, level};
    }
    palette[1] = {255, 255, 255};
    return palette;
}

GifPalette GifPaletteOf(const ColorMapObject& map) {
    // Zeroed first, so a table of 4 colours fills entries 0 to 3 and leaves 4 to 255 black; any
    // 8-bit pixel index can then be looked up without a range check.
    GifPalette palette{};
    const int count = std::min(map.ColorCount, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map.Colors[i];
        palette[static_cast<std::size_t>(i)] = {c.Red, c.Green, c.Blue};
    }
    return palette;
}

GifPalette ImagePalette(const GifFileType& gif) {
    if (gif.Image.ColorMap)
        return GifPaletteOf(*gif.Image.ColorMap);
    if (gif.SColorMap)
        return GifPaletteOf(*gif.SColorMap);
    return DefaultGifPalette();
}

Rgb GifBackground(const GifFileType& gif) {
    const ColorMapObject* global = gif.SColorMap;
    // The index comes from the file and may lie past the table: index 7 with a table of 4 colours
    // gives black.
    if (global && gif.SBackGroundColor >= 0 && gif.SBackGroundColor < global->ColorCount) {
        const GifColorType& c = global->Colors[gif.SBackGroundColor];
        return {c.Red, c.Green, c.Blue};
    }
    return {};
}

std::vector<std::int32_t> GifRowOrder(std::int32_t height, bool interlaced) {
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    // For a height of 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. A pass that starts
    // at or beyond the height adds nothing.
    static const std::int32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

GifInput::GifInput(std::unique_ptr<InputStream> input) : m_input(std::move(input)) {
    int error = 0;
    // giflib calls OnRead during this very call, so m_input and m_readError must already be
    // constructed, which their declaration ahead of m_gif ensures. On failure there is no m_gif to
    // hold the code, hence the local one.
    m_gif.reset(DGifOpen(this, OnRead, &error));
    if (!m_gif)
        throw Failure(error, "GIF header");
    if (m_gif->SWidth <= 0 || m_gif->SHeight <= 0)
        throw ConversionError("cannot decode (GIF screen of zero size)");
}

GifImagePreamble GifInput::ReadToNextImage(const GifRecordTexts& texts) {
    GifImagePreamble preamble;
    long extensionBlocks = 0;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(m_gif.get(), &record) == GIF_ERROR)
            throw Failure(texts.data);
        if (record == TERMINATE_RECORD_TYPE) {
            preamble.trailer = true;
            return preamble;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(m_gif.get(), &code, &block) == GIF_ERROR)
            throw Failure("GIF extension");
        // Assigned even when ControlOf gives nothing, so a later malformed block also clears an
        // earlier good one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block)
            preamble.control = ControlOf(block);
        // The blocks must be drained to the null that ends them, or the next record type would be
        // read from extension data. The count runs on across the extensions of one call.
        while (block) {
            if (++extensionBlocks > kMaxExtensionBlocks)
                throw ConversionError(texts.tooMany);
            if (DGifGetExtensionNext(m_gif.get(), &block) == GIF_ERROR)
                throw Failure("GIF extension");
        }
    }
    if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR)
        throw Failure("GIF image header");
    return preamble;
}

void GifInput::ReadLine(GifPixelType* line, int width) {
    // Lines come in stored order: for an interlaced image the n-th call yields the row at
    // GifRowOrder's n-th entry.
    if (DGifGetLine(m_gif.get(), line, width) == GIF_ERROR)
        throw Failure("GIF image data");
}

void GifInput::SkipImageData() {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(m_gif.get(), &codeSize, &block) == GIF_ERROR)
        throw Failure("GIF image data");
    // Running to the null block leaves the stream at the next record, where ReadToNextImage can go
    // on.
    while (block)
        if (DGifGetCodeNext(m_gif.get(), &block) == GIF_ERROR)
            throw Failure("GIF image data");
}

std::unique_ptr<InputStream> GifInput::TakeInput() {
    // Closed before the rewind because giflib's state belongs to the old position. m_gif is null
    // from here on, so no reading method may follow.
    m_gif.reset();
    m_input->Rewind();
    return std::move(m_input);
}

// The stream's own error, when it threw, is the cause whatever giflib made of it.
ConversionError GifInput::Failure(int code, const char* what) const {
    // OnRead answers a thrown error with 0 bytes, which would otherwise be reported below as a
    // file cut short.
    if (!m_readError.empty())
        return ConversionError(m_readError);
    switch (code) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
    case D_GIF_ERR_NO_SCRN_DSCR:  // DGifOpen's code for a screen descriptor or table it could not read
        return ConversionError(std::string("cannot decode (") + what + " is cut short)");
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return ConversionError("cannot decode (out of memory)");
    default: {
        const char* text = GifErrorString(code);
        return ConversionError(std::string("cannot decode (") + what + ": " + (text ? text : "corrupt") + ")");
    }
    }
}

// giflib treats a short count as a read failure, so the whole request is
// read unless the file ends.
int GifInput::OnRead(GifFileType* gif, GifByteType* data, int bytes) {
    auto* self = static_cast<GifInput*>(gif->UserData);
    std::size_t got = 0;
    try {
        while (got < static_cast<std::size_t>(bytes)) {
            const std::size_t n = self->m_input->Read(data + got, static_cast<std::size_t>(bytes) - got);
            if (n == 0)
                break;
            got += n;
        }
    } catch (const std::exception& e) {
        self->m_readError = e.what();
        return 0;
    }
    return static_cast<int>(got);
}

}  // namespace zelvane
