#include "wiring_sheet.h"

#include <algorithm>
#include <utility>

#include "lcd_bitmap_file.h"
#include "lcd_bitmap_reader.h"
#include "pixel_font.h"
#include "preview_size.h"

namespace zelvane {

namespace {

constexpr std::size_t kHeaderBytes = 3;

struct Layout {
    LcdBitmapInfo info;
    std::size_t rowBytes = 0;
};

Layout LayoutOf(const ZlvBytes& zlv) {
    Layout layout;
    layout.info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    layout.rowBytes = LcdRowBytes(layout.info.width, layout.info.mode);
    return layout;
}

std::uint8_t* RowOf(ZlvBytes& zlv, const Layout& layout, std::int32_t y) {
    return zlv.data() + kHeaderBytes + static_cast<std::size_t>(y) * layout.rowBytes;
}

// A mode-2 pair's three bytes as the 12-bit values of A and B, and back.
std::pair<unsigned, unsigned> UnpackPair(const std::uint8_t* in) {
    const unsigned bits = static_cast<unsigned>(in[0]) << 16 | static_cast<unsigned>(in[1]) << 8 | in[2];
    return {bits >> 12, bits & 0xFFF};
}
void PackPair(std::uint8_t* out, unsigned a, unsigned b) {
    const unsigned bits = a << 12 | b;
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits);
}

unsigned SwappedRedBlue(unsigned rgb) { return (rgb & 0x00F) << 8 | (rgb & 0x0F0) | (rgb & 0xF00) >> 8; }

}  // namespace

ZlvBytes SwapRedAndBlue(const ZlvBytes& zlv) {
    const Layout layout = LayoutOf(zlv);
    ZlvBytes out = zlv;
    for (std::int32_t y = 0; y < layout.info.height; ++y) {
        std::uint8_t* row = RowOf(out, layout, y);
        if (layout.info.mode == LcdMode::OnePixelInTwoBytes) {
            for (std::int32_t x = 0; x < layout.info.width; ++x) {
                std::uint8_t* p = row + 2 * x;
                const std::uint8_t red = p[0] & 0x0F, blue = p[1] & 0x0F;
                p[0] = static_cast<std::uint8_t>((p[0] & 0xF0) | blue);
                p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | red);
            }
        } else {
            for (std::int32_t x = 0; x + 1 < layout.info.width; x += 2) {
                const auto [a, b] = UnpackPair(row + 3 * (x / 2));
                PackPair(row + 3 * (x / 2), SwappedRedBlue(a), SwappedRedBlue(b));
            }
        }
    }
    return out;
}

ZlvBytes SwapBytePairs(const ZlvBytes& zlv) {
    LayoutOf(zlv);
    ZlvBytes out = zlv;
    for (std::size_t i = kHeaderBytes; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

ZlvBytes SwapNibbles(const ZlvBytes& zlv) {
    LayoutOf(zlv);
    ZlvBytes out = zlv;
    for (std::size_t i = kHeaderBytes; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(out[i] << 4 | out[i] >> 4);
    return out;
}

ZlvBytes SwapPixelPairs(const ZlvBytes& zlv) {
    const Layout layout = LayoutOf(zlv);
    ZlvBytes out = zlv;
    for (std::int32_t y = 0; y < layout.info.height; ++y) {
        std::uint8_t* row = RowOf(out, layout, y);
        for (std::int32_t x = 0; x + 1 < layout.info.width; x += 2) {
            if (layout.info.mode == LcdMode::OnePixelInTwoBytes) {
                std::swap(row[2 * x], row[2 * x + 2]);
                std::swap(row[2 * x + 1], row[2 * x + 3]);
            } else {
                const auto [a, b] = UnpackPair(row + 3 * (x / 2));
                PackPair(row + 3 * (x / 2), b, a);
            }
        }
    }
    return out;
}

ZlvBytes ReadAsOtherMode(const ZlvBytes& zlv) {
    const Layout layout = LayoutOf(zlv);
    const LcdMode other = layout.info.mode == LcdMode::OnePixelInTwoBytes ? LcdMode::TwoPixelsInThreeBytes
                                                                           : LcdMode::OnePixelInTwoBytes;
    ZlvBytes out = zlv;
    out[0] = static_cast<std::uint8_t>(other);
    out.resize(kHeaderBytes + static_cast<std::size_t>(layout.info.height) * LcdRowBytes(layout.info.width, other), 0);
    return out;
}

Picture Mirrored(const Picture& picture) {
    Picture out(picture.Width(), picture.Height());
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            out.SetPixel(picture.Width() - 1 - x, y, picture.PixelAt(x, y));
    return out;
}

Picture UpsideDown(const Picture& picture) {
    Picture out(picture.Width(), picture.Height());
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x)
            out.SetPixel(x, picture.Height() - 1 - y, picture.PixelAt(x, y));
    return out;
}

std::vector<WiringTile> WiringTiles(const ZlvBytes& zlv) {
    const bool mode4 = LayoutOf(zlv).info.mode == LcdMode::OnePixelInTwoBytes;
    auto decode = [](const ZlvBytes& bytes) { return DecodeLcdBitmap(bytes.data(), bytes.size()); };
    const Picture right = decode(zlv);
    std::vector<WiringTile> tiles;
    tiles.push_back({"RIGHT", right});
    tiles.push_back({"RED AND BLUE\nSWAPPED", decode(SwapRedAndBlue(zlv))});
    tiles.push_back({mode4 ? "PIXEL BYTES\nSWAPPED" : "BYTE PAIRS\nSWAPPED", decode(SwapBytePairs(zlv))});
    tiles.push_back({"NIBBLES\nSWAPPED", decode(SwapNibbles(zlv))});
    tiles.push_back({"PAIR ORDER\nSWAPPED", decode(SwapPixelPairs(zlv))});
    tiles.push_back({mode4 ? "MODE 4 READ\nAS MODE 2" : "MODE 2 READ\nAS MODE 4", decode(ReadAsOtherMode(zlv))});
    tiles.push_back({"MIRRORED\nSCAN", Mirrored(right)});
    tiles.push_back({"UPSIDE-DOWN\nSCAN", UpsideDown(right)});
    return tiles;
}

namespace {

constexpr std::int32_t kColumns = 3;
constexpr std::int32_t kMargin = 10;
constexpr std::int32_t kGap = 12;
constexpr std::int32_t kLabelScale = 2;
constexpr std::int32_t kLineHeight = (kGlyphHeight + 2) * kLabelScale;
constexpr std::int32_t kLabelHeight = 2 * kLineHeight + 4;
constexpr std::int32_t kCellHeight = kLabelHeight + kPanelEdge;
constexpr Rgb kGround{0x20, 0x20, 0x20};
constexpr Rgb kInk{0xFF, 0xFF, 0xFF};
constexpr Rgb kFrame{0x80, 0x80, 0x80};

void DrawLabel(Picture& sheet, std::int32_t x, std::int32_t y, const std::string& label) {
    std::size_t start = 0;
    for (std::int32_t line = 0; start <= label.size(); ++line) {
        const std::size_t end = std::min(label.find('\n', start), label.size());
        DrawText(sheet, x, y + line * kLineHeight, label.substr(start, end - start), kInk, kLabelScale);
        start = end + 1;
    }
}

void DrawTile(Picture& sheet, std::int32_t x, std::int32_t y, const Picture& tile) {
    FillRect(sheet, x - 1, y - 1, tile.Width() + 2, tile.Height() + 2, kFrame);
    for (std::int32_t ty = 0; ty < tile.Height(); ++ty)
        for (std::int32_t tx = 0; tx < tile.Width(); ++tx)
            sheet.SetPixel(x + tx, y + ty, tile.PixelAt(tx, ty));
}

}  // namespace

Picture WiringSheet(const ZlvBytes& zlv) {
    const std::vector<WiringTile> tiles = WiringTiles(zlv);
    const std::int32_t rows = (static_cast<std::int32_t>(tiles.size()) + kColumns - 1) / kColumns;
    Picture sheet(2 * kMargin + kColumns * kPanelEdge + (kColumns - 1) * kGap,
                  2 * kMargin + rows * kCellHeight + (rows - 1) * kGap, kGround);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::int32_t column = static_cast<std::int32_t>(i) % kColumns, row = static_cast<std::int32_t>(i) / kColumns;
        const std::int32_t x = kMargin + column * (kPanelEdge + kGap), y = kMargin + row * (kCellHeight + kGap);
        DrawLabel(sheet, x, y, tiles[i].label);
        DrawTile(sheet, x, y + kLabelHeight, tiles[i].shown);
    }
    return sheet;
}

}  // namespace zelvane
