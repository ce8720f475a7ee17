#include "test_pictures.h"

#include <algorithm>
#include <stdexcept>

namespace testpics {

namespace {

void Put16le(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32le(std::string& out, std::uint32_t value) {
    Put16le(out, value & 0xFFFF);
    Put16le(out, value >> 16);
}

void Put32be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::vector<zelvane::Rgb> PaletteOf(const std::vector<zelvane::Picture>& pictures) {
    std::vector<zelvane::Rgb> palette;
    for (const auto& picture : pictures)
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            for (std::int32_t x = 0; x < picture.Width(); ++x)
                if (std::find(palette.begin(), palette.end(), picture.PixelAt(x, y)) == palette.end())
                    palette.push_back(picture.PixelAt(x, y));
    return palette;
}

std::uint8_t IndexOf(const std::vector<zelvane::Rgb>& palette, zelvane::Rgb colour) {
    return static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), colour) - palette.begin());
}

std::string Bmp(const zelvane::Picture& picture, int bitsPerPixel, const std::vector<zelvane::Rgb>& palette,
                bool bottomUp) {
    const std::int32_t w = picture.Width();
    const std::int32_t h = picture.Height();
    const std::uint32_t stride = ((w * bitsPerPixel + 31) / 32) * 4;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size()) * 4;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::string out = "BM";
    Put32le(out, offset + stride * h);
    Put32le(out, 0);
    Put32le(out, offset);
    Put32le(out, 40);
    Put32le(out, static_cast<std::uint32_t>(w));
    Put32le(out, static_cast<std::uint32_t>(bottomUp ? h : -h));
    Put16le(out, 1);
    Put16le(out, static_cast<unsigned>(bitsPerPixel));
    Put32le(out, 0);  // BI_RGB
    Put32le(out, stride * h);
    Put32le(out, 2835);
    Put32le(out, 2835);
    Put32le(out, static_cast<std::uint32_t>(palette.size()));
    Put32le(out, 0);
    for (const auto& c : palette) {
        out += static_cast<char>(c.blue);
        out += static_cast<char>(c.green);
        out += static_cast<char>(c.red);
        out += '\0';
    }
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int32_t y = bottomUp ? h - 1 - row : row;
        std::string line;
        for (std::int32_t x = 0; x < w; ++x) {
            const zelvane::Rgb c = picture.PixelAt(x, y);
            if (bitsPerPixel == 8) {
                line += static_cast<char>(IndexOf(palette, c));
            } else {
                line += static_cast<char>(c.blue);
                line += static_cast<char>(c.green);
                line += static_cast<char>(c.red);
            }
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
    Put32be(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    Put32be(out, Crc32(typed));
}

// zlib data in stored (uncompressed) deflate blocks.
std::string ZlibStored(const std::string& data) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out += static_cast<char>(last ? 1 : 0);
        Put16le(out, static_cast<unsigned>(length));
        Put16le(out, static_cast<unsigned>(~length & 0xFFFF));
        out.append(data, at, length);
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32be(out, (b << 16) | a);
    return out;
}

std::string Png(std::int32_t w, std::int32_t h, int bitDepth, int colourType, const std::string& rows,
                const std::vector<zelvane::Rgb>& palette) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    Put32be(header, static_cast<std::uint32_t>(w));
    Put32be(header, static_cast<std::uint32_t>(h));
    header += static_cast<char>(bitDepth);
    header += static_cast<char>(colourType);
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    PngChunk(out, "IHDR", header);
    if (!palette.empty()) {
        std::string plte;
        for (const auto& c : palette) {
            plte += static_cast<char>(c.red);
            plte += static_cast<char>(c.green);
            plte += static_cast<char>(c.blue);
        }
        PngChunk(out, "PLTE", plte);
    }
    PngChunk(out, "IDAT", ZlibStored(rows));
    PngChunk(out, "IEND", "");
    return out;
}

// Variable-length codes, least significant bit first, as GIF packs them.
class BitWriter {
public:
    void Put(unsigned code, int bits) {
        for (int i = 0; i < bits; ++i) {
            m_current |= ((code >> i) & 1u) << m_used;
            if (++m_used == 8)
                Flush();
        }
    }
    std::string Finish() {
        if (m_used > 0)
            Flush();
        return m_bytes;
    }

private:
    void Flush() {
        m_bytes += static_cast<char>(m_current);
        m_current = 0;
        m_used = 0;
    }
    std::string m_bytes;
    unsigned m_current = 0;
    int m_used = 0;
};

// LZW with 9-bit codes only: a clear code every 100 literals keeps the code
// table from ever growing past 9 bits. Valid, just not small.
std::string GifLzw(const std::vector<std::uint8_t>& indices) {
    constexpr unsigned kClear = 256;
    constexpr unsigned kEnd = 257;
    BitWriter bits;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 100 == 0)
            bits.Put(kClear, 9);
        bits.Put(indices[i], 9);
    }
    bits.Put(kEnd, 9);
    const std::string packed = bits.Finish();
    std::string out(1, '\x08');  // minimum code size
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(packed.size() - at, 255);
        out += static_cast<char>(length);
        out.append(packed, at, length);
    }
    out += '\0';
    return out;
}

}  // namespace

zelvane::Picture LetterF() {
    static const char* const kRows[] = {
        ".####.",
        ".#....",
        ".###..",
        ".#....",
        ".#....",
    };
    zelvane::Picture picture(6, 5, kBlue);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            if (kRows[y][x] == '#')
                picture.SetPixel(x, y, kRed);
    return picture;
}

std::string EncodeBmp24(const zelvane::Picture& picture, bool bottomUp) { return Bmp(picture, 24, {}, bottomUp); }

std::string EncodeBmp8(const zelvane::Picture& picture) { return Bmp(picture, 8, PaletteOf({picture}), true); }

std::string EncodePngRgb(const zelvane::Picture& picture) {
    std::string rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows += '\0';  // filter: none
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const zelvane::Rgb c = picture.PixelAt(x, y);
            rows += static_cast<char>(c.red);
            rows += static_cast<char>(c.green);
            rows += static_cast<char>(c.blue);
        }
    }
    return Png(picture.Width(), picture.Height(), 8, 2, rows, {});
}

std::string EncodePngPalette4(const zelvane::Picture& picture) {
    const auto palette = PaletteOf({picture});
    if (palette.size() > 16)
        throw std::invalid_argument("too many colours for 4 bits");
    std::string rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows += '\0';
        for (std::int32_t x = 0; x < picture.Width(); x += 2) {
            const unsigned high = IndexOf(palette, picture.PixelAt(x, y));
            const unsigned low = x + 1 < picture.Width() ? IndexOf(palette, picture.PixelAt(x + 1, y)) : 0;
            rows += static_cast<char>(high << 4 | low);
        }
    }
    return Png(picture.Width(), picture.Height(), 4, 3, rows, palette);
}

std::string EncodePngRgba(const zelvane::Picture& picture, const std::vector<std::uint8_t>& alpha) {
    std::string rows;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        rows += '\0';
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const zelvane::Rgb c = picture.PixelAt(x, y);
            rows += static_cast<char>(c.red);
            rows += static_cast<char>(c.green);
            rows += static_cast<char>(c.blue);
            rows += static_cast<char>(alpha[static_cast<std::size_t>(y) * picture.Width() + x]);
        }
    }
    return Png(picture.Width(), picture.Height(), 8, 6, rows, {});
}

std::string EncodeGif(const std::vector<zelvane::Picture>& frames) {
    auto palette = PaletteOf(frames);
    palette.resize(256);  // an 8-bit global colour table, the rest black
    const std::int32_t w = frames.front().Width();
    const std::int32_t h = frames.front().Height();
    std::string out = "GIF89a";
    Put16le(out, static_cast<unsigned>(w));
    Put16le(out, static_cast<unsigned>(h));
    out += '\xF7';  // global colour table of 256 entries, 8 bits of colour
    out += '\0';    // background index
    out += '\0';    // aspect
    for (const auto& c : palette) {
        out += static_cast<char>(c.red);
        out += static_cast<char>(c.green);
        out += static_cast<char>(c.blue);
    }
    for (const auto& frame : frames) {
        out += "\x21\xF9\x04";  // graphic control: no disposal, 0.1 s, no transparency
        out += '\x04';
        Put16le(out, 10);
        out += '\0';
        out += '\0';
        out += '\x2C';  // image descriptor, whole screen, no local table
        Put16le(out, 0);
        Put16le(out, 0);
        Put16le(out, static_cast<unsigned>(w));
        Put16le(out, static_cast<unsigned>(h));
        out += '\0';
        std::vector<std::uint8_t> indices;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                indices.push_back(IndexOf(palette, frame.PixelAt(x, y)));
        out += GifLzw(indices);
    }
    out += '\x3B';
    return out;
}

}  // namespace testpics
