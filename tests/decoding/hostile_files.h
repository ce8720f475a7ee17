#pragma once
// Files from strangers: small crafted inputs that claim far more than they
// hold (sizes over tiny bodies, compression bombs at the pixel limit, scan
// and block floods) and cut copies of valid files of every format. Shared
// by the decoding tests and the `hostile_files` writer the benchmark uses.

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

enum class Outcome {
    Refused,    // must end in a ConversionError
    Converted,  // must give a picture, all of `colour`
    Either,     // either is right; a picture must still be all of `colour`
};

struct HostileFile {
    std::string name;  // with the format's extension
    Bytes bytes;
    Outcome outcome;
    zelvane::Rgb colour{};
    // Left out of the shared corpus (hostile_files --no-huge-buffers): decoded
    // through one buffer of hundreds of megabytes (a row or a strip at the
    // pixel limit), which a 32-bit process may not find room for while other
    // workers of its batch hold theirs, or, for the PNG column, through one
    // libpng call per one-pixel row, which takes the Windows programs longer
    // than the dialog is given.
    bool hugeBuffer = false;
};

// The crafted files, bombs included (these take a few seconds to make).
std::vector<HostileFile> CraftedFiles();

// Files only the platform's decoder reads, or reads through it: animated
// cursors of many frames or damaged later frames (only the first is shown)
// and a cut PNM. Each outcome holds for every platform's decoder.
std::vector<HostileFile> PlatformFiles();

// Animations for --frames, which holds the screen as a canvas (and, for a
// "restore to previous" frame, a copy of what it covers): a 13000 x 13000
// screen of 15 such frames, and one of a small frame.
std::vector<HostileFile> AnimationFiles();

// Valid small files of each format, in their plain and streamed layouts
// (interlaced PNG and GIF, progressive JPEG, RLE8 BMP, tiled TIFF).
struct ValidFile {
    std::string name;
    Bytes bytes;
};
std::vector<ValidFile> ValidFiles(const zelvane::Picture& picture);

// Copies of `file` cut at several points, each of which must be refused.
std::vector<HostileFile> CutCopies(const ValidFile& file);

// Encoders with the layouts the crafted files need.
Bytes PngOf(const zelvane::Picture& picture, bool interlaced);
Bytes JpegOf(const zelvane::Picture& picture, bool progressive);
// `background` is the screen's colour around a frame placed at left, top.
Bytes GifOf(const zelvane::Picture& frame, std::int32_t screenWidth, std::int32_t screenHeight, std::int32_t left,
            std::int32_t top, zelvane::Rgb background, bool interlaced);
Bytes TiffOf(const zelvane::Picture& picture, bool tiled);

// A grey JPEG of side x side whose scans hold no data at all, by frame
// marker: one whole scan when sequential (0xC0, 0xC9), else `scans` first
// AC scans (0xC2, 0xCA); with `restartBlocks`, a restart marker after every
// so many blocks (and nothing between them).
Bytes JpegWithEmptyScans(std::uint8_t frameMarker, std::uint32_t side, int scans = 1, std::uint32_t restartBlocks = 0);

// TIFFs whose cost lies in their strips and tiles rather than their size:
// floods of tiny tiles over one block of data, JPEG strips of several scans.
std::vector<HostileFile> TiffCostFiles();

// ---- WebP ----
enum class WebpCoding { Lossless, Lossy };
// By libwebp's encoder, RGB: the simple layout (RIFF, then VP8L or VP8).
Bytes WebpOf(const zelvane::Picture& picture, WebpCoding coding);
// With `alpha`, one value a pixel, row by row; the colours under
// transparent pixels are kept. Lossy: VP8X, ALPH and VP8.
Bytes WebpRgbaOf(const zelvane::Picture& picture, const Bytes& alpha, WebpCoding coding);
// A WebP file's picture behind a VP8X of its size with `flags` (its alpha
// flag added), then `tail`, whole chunks.
Bytes WebpWithChunksAfter(const Bytes& simple, std::uint8_t flags, const Bytes& tail);
// With an EXIF chunk holding `exif` after the picture, as writers put it.
Bytes WebpWithExif(const Bytes& simple, const Bytes& exif);
// An animation: each frame a WebP file of the simple layout (or VP8X with
// ALPH), placed at left, top (even), neither blended nor disposed of.
struct WebpFrame {
    Bytes simple;
    std::uint32_t left = 0, top = 0;
};
Bytes WebpAnimationOf(std::uint32_t canvasWidth, std::uint32_t canvasHeight, const std::vector<WebpFrame>& frames);
// Sizes past the pixel limit and the budget, animations whose first frame
// alone is shown, chunk floods and an EXIF chunk claiming 4 GB.
std::vector<HostileFile> WebpFiles();

}  // namespace hostile

namespace hostile {

// ---- PNM and TGA, read by our own readers on every platform ----

// `picture` as Netpbm's P1 to P6 with samples of 0..maxval (rounded; the
// bitmaps black where red is below 128, the greymaps grey of the red),
// with a comment in the header. Text forms break a line after each row.
Bytes PnmOf(const zelvane::Picture& picture, char kind, std::uint32_t maxval);
// A PAM (P7) of `depth` samples a pixel: 1 grey (of the red), 2 grey and
// alpha, 3 RGB, 4 RGB and alpha; alpha half way.
Bytes PamOf(const zelvane::Picture& picture, int depth, std::uint32_t maxval);

struct TgaLayout {
    int type = 2;  // 1 colour-mapped (of the picture's colours, at most 256), 2 true colour, 3 grey
    int bits = 24;  // 15, 16, 24, 32 (true colour), 8 (mapped, grey), 16 (grey and alpha)
    bool rle = false;
    bool topDown = false;
    bool rightToLeft = false;
};
Bytes TgaOf(const zelvane::Picture& picture, const TgaLayout& layout);

// One file of each PNM kind and TGA layout of `picture` (the colour-mapped
// ones of its colours cut to each channel's top two bits).
std::vector<ValidFile> PnmTgaFiles(const zelvane::Picture& picture);
// Cut copies of those, and size claims the files cannot back.
std::vector<HostileFile> PnmTgaHostileFiles();

}  // namespace hostile
