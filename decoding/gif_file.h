#pragma once
// What the still GIF reader and the animation share: giflib opened on an
// InputStream, its return codes turned into failure texts, the records up
// to an image, and the colour tables as palettes.

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_stream.h"
#include "picture.h"
#include "picture_reader.h"

namespace zelvane {

using GifPalette = std::array<Rgb, 256>;

// The table for a file with neither a global nor a local colour table:
// entry 0 black, entry 1 white, and every other entry i the grey (i, i, i).
GifPalette DefaultGifPalette();
// The table's entries; the indices past its end stay black.
GifPalette GifPaletteOf(const ColorMapObject& map);
// The current image's local table, else the global one, else the default.
GifPalette ImagePalette(const GifFileType& gif);
// The global table's background entry, else black.
Rgb GifBackground(const GifFileType& gif);

// The frame's rows in stored order: as they are, or an interlaced frame's
// four passes (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1).
std::vector<std::int32_t> GifRowOrder(std::int32_t height, bool interlaced);

// The failure texts of one run of records up to an image.
struct GifRecordTexts {
    const char* data;     // what a record that cannot be read is called, e.g. "GIF data between frames"
    const char* tooMany;  // the refusal of a run of too many extension blocks
};

// What the records before an image said.
struct GifImagePreamble {
    bool trailer = false;  // the file's trailer came instead of an image
    // The last graphic control block's contents; empty when there was none
    // or the last was of the wrong length.
    std::optional<GraphicsControlBlock> control;
};

// A GIF opened by giflib on `input`. giflib reports every failure as a
// return code, and reads through OnRead, which catches the stream's
// exceptions: none crosses its C frames. Never copied or moved, since giflib
// holds its address.
class GifInput {
public:
    // Reads the screen descriptor. Throws ConversionError for a file that is
    // not a GIF or is cut short, and for a screen of zero size.
    explicit GifInput(std::unique_ptr<InputStream> input);
    GifInput(const GifInput&) = delete;
    GifInput& operator=(const GifInput&) = delete;

    GifFileType* operator->() const { return m_gif.get(); }
    GifFileType& operator*() const { return *m_gif; }

    // Reads the records up to the next image descriptor, and it. Throws
    // ConversionError when one cannot be read or there are too many
    // extension blocks.
    GifImagePreamble ReadToNextImage(const GifRecordTexts& texts);
    // One line of the current image into `line`, `width` indices. Throws
    // ConversionError when it cannot be read.
    void ReadLine(GifPixelType* line, int width);
    // Passes over the current image's data without decoding it. Throws
    // ConversionError when it is cut short.
    void SkipImageData();
    // Closes the file and hands back its input, rewound.
    std::unique_ptr<InputStream> TakeInput();

private:
    struct Closer {
        void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
    };

    ConversionError Failure(int code, const char* what) const;
    ConversionError Failure(const char* what) const { return Failure(m_gif->Error, what); }
    static int OnRead(GifFileType* gif, GifByteType* data, int bytes);

    std::unique_ptr<InputStream> m_input;
    std::string m_readError;
    std::unique_ptr<GifFileType, Closer> m_gif;
};

}  // namespace zelvane
