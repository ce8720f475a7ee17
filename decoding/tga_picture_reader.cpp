#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "format_readers.h"
#include "stored_rows_reader.h"

// A TGA file, numbers little-endian:
//
//   header      18 bytes  id length, colour map type (0 none, 1 present), image type
//                         (1 mapped, 2 true colour, 3 grey; +8 run-length coded),
//                         u16 first map entry, u16 map length, map entry bits,
//                         u16 x and y origin, u16 width, u16 height, bits a pixel,
//                         descriptor (bits 0-3 alpha bits, 4 right-to-left, 5 top-down)
//   id          id length bytes
//   colour map  map length entries of 15/16 (xRRRRRGG GGGBBBBB), 24 (BGR) or 32 (BGRA) bits
//   pixels      rows bottom-up unless bit 5, each pixel as a map entry of its bits, an
//               8-bit index, or 8-bit grey (16: grey then alpha); or run-length packets:
//               a byte n, then for n >= 128 one pixel repeated n - 127 times, else
//               n + 1 pixels; a packet may run on into the next row
//   (footer)    optional, after the pixels, ending "TRUEVISION-XFILE.\0": not needed
//
// Alpha is dropped, keeping the colour, as in the other readers. An index
// past the colour map is black.

namespace zelvane {

namespace {

constexpr std::size_t kHeaderBytes = 18;

[[noreturn]] void Refuse(const std::string& why) { throw ConversionError("cannot decode (" + why + ")"); }

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

enum ImageType { kMapped = 1, kTrueColour = 2, kGrey = 3, kRle = 8 };

struct TgaHeader {
    std::uint32_t idBytes = 0;
    int type = kTrueColour;
    bool rle = false;
    std::uint32_t mapFirst = 0;
    std::uint32_t mapLength = 0;
    int mapBits = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 0;
    bool rightToLeft = false;
    bool topDown = false;

    std::uint32_t PixelBytes() const { return (static_cast<std::uint32_t>(bits) + 7) / 8; }
    std::uint64_t MapBytes() const { return std::uint64_t{mapLength} * ((static_cast<std::uint32_t>(mapBits) + 7) / 8); }
    std::uint64_t PixelOffset() const { return kHeaderBytes + idBytes + MapBytes(); }
};

// 15 and 16 bits: five a channel, widened so that 31 is 255.
Rgb From16(std::uint32_t v) {
    const auto widen = [](std::uint32_t c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); };
    return Rgb{widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31)};
}

Rgb TrueColour(const std::uint8_t* p, int bits) {
    if (bits <= 16)
        return From16(Le16(p));
    return Rgb{p[2], p[1], p[0]};
}

TgaHeader ParseHeader(const std::uint8_t* h) {
    if (!LooksLikeTgaHeader(h, kHeaderBytes))
        Refuse("TGA header is damaged");
    TgaHeader header;
    header.idBytes = h[0];
    header.type = h[2] & 7;
    header.rle = (h[2] & kRle) != 0;
    header.mapFirst = Le16(h + 3);
    header.mapLength = h[1] == 1 ? Le16(h + 5) : 0;
    header.mapBits = h[7];
    header.width = static_cast<std::int32_t>(Le16(h + 12));
    header.height = static_cast<std::int32_t>(Le16(h + 14));
    header.bits = h[16];
    header.rightToLeft = (h[17] & 0x10) != 0;
    header.topDown = (h[17] & 0x20) != 0;
    const bool supported = header.type == kMapped     ? header.bits == 8
                           : header.type == kGrey     ? header.bits == 8 || header.bits == 16
                                                      : header.bits == 15 || header.bits == 16 || header.bits == 24 ||
                                                            header.bits == 32;
    if (!supported)
        Refuse("TGA of type " + std::to_string(h[2]) + " and " + std::to_string(header.bits) +
               " bits a pixel is not supported");
    return header;
}

class TgaPictureReader final : public StoredRowsReader {
public:
    TgaPictureReader(std::unique_ptr<InputStream> input, const TgaHeader& header, const DecodeLimits& limits)
        : StoredRowsReader(header.width, header.height, !header.topDown, limits,
                           std::uint64_t{header.PixelBytes()} * static_cast<std::uint64_t>(header.width),
                           "a " + std::to_string(header.width) + "x" + std::to_string(header.height) + " TGA"),
          m_input(std::move(input)),
          m_bytes(*m_input),
          m_header(header) {
        ReadColourMap();
    }

private:
    void ReadColourMap() {
        if (!m_input->Seek(kHeaderBytes + m_header.idBytes))
            RefuseCut();
        const std::size_t entryBytes = (static_cast<std::size_t>(m_header.mapBits) + 7) / 8;
        std::uint8_t entry[4] = {};
        for (std::uint32_t i = 0; i < m_header.mapLength; ++i) {
            if (m_bytes.Read(entry, entryBytes) != entryBytes)
                RefuseCut();
            if (i + m_header.mapFirst < m_map.size())
                m_map[i + m_header.mapFirst] = TrueColour(entry, m_header.mapBits);
        }
    }

    void PrepareRows() override { m_raw.resize(static_cast<std::size_t>(m_header.width) * m_header.PixelBytes()); }

    void ReadStoredRow(Rgb* pixels) override {
        if (m_header.rle)
            ReadRleRow();
        else if (m_bytes.Read(m_raw.data(), m_raw.size()) != m_raw.size())
            RefuseCut();
        const std::uint32_t step = m_header.PixelBytes();
        const std::int32_t width = m_header.width;
        for (std::int32_t x = 0; x < width; ++x) {
            const Rgb pixel = Pixel(m_raw.data() + static_cast<std::size_t>(x) * step);
            pixels[m_header.rightToLeft ? width - 1 - x : x] = pixel;
        }
    }

    Rgb Pixel(const std::uint8_t* p) const {
        switch (m_header.type) {
        case kMapped: return m_map[p[0]];
        case kGrey: return Rgb{p[0], p[0], p[0]};
        default: return TrueColour(p, m_header.bits);
        }
    }

    // Packets run on from row to row: what is left of one is kept.
    void ReadRleRow() {
        const std::uint32_t step = m_header.PixelBytes();
        std::uint8_t* at = m_raw.data();
        for (std::int32_t left = m_header.width; left > 0;) {
            if (m_packetLeft == 0)
                StartPacket();
            const std::int32_t n = std::min(left, m_packetLeft);
            if (m_repeat) {
                for (std::int32_t i = 0; i < n; ++i, at += step)
                    std::copy_n(m_value.data(), step, at);
            } else if (m_bytes.Read(at, static_cast<std::size_t>(n) * step) != static_cast<std::size_t>(n) * step) {
                RefuseCut();
            } else {
                at += static_cast<std::size_t>(n) * step;
            }
            m_packetLeft -= n;
            left -= n;
        }
    }

    void StartPacket() {
        const int code = m_bytes.Next();
        if (code < 0)
            RefuseCut();
        m_repeat = code >= 128;
        m_packetLeft = (code & 0x7F) + 1;
        if (m_repeat && m_bytes.Read(m_value.data(), m_header.PixelBytes()) != m_header.PixelBytes())
            RefuseCut();
    }

    [[noreturn]] void RefuseCut() const { RefuseCutPicture(m_header.width, m_header.height); }

    std::unique_ptr<InputStream> m_input;
    BufferedInput m_bytes;
    TgaHeader m_header;
    std::array<Rgb, 256> m_map{};
    std::vector<std::uint8_t> m_raw;  // one row as stored, run-length coding undone
    std::array<std::uint8_t, 4> m_value{};
    std::int32_t m_packetLeft = 0;
    bool m_repeat = false;
};

// Pixels the file's length cannot hold are refused before any memory is
// taken: plain, each pixel's bytes; run-length coded, 128 pixels for every
// packet of a code byte and one pixel.
void CheckPixelsFit(const TgaHeader& header, std::uint64_t fileBytes) {
    if (fileBytes == 0)
        return;
    const std::uint64_t available = fileBytes - std::min(fileBytes, header.PixelOffset());
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    const std::uint64_t held = header.rle ? (available + header.PixelBytes()) / (1 + header.PixelBytes()) * 128
                                          : available / header.PixelBytes();
    if (pixels > held)
        RefuseCutPicture(header.width, header.height);
}

}  // namespace

bool LooksLikeTgaHeader(const std::uint8_t* h, std::size_t got) {
    if (got < kHeaderBytes)
        return false;
    const int mapType = h[1], type = h[2] & ~kRle, bits = h[16], mapBits = h[7];
    if ((h[2] & ~(kRle | 7)) != 0 || type < kMapped || type > kGrey)
        return false;
    if (type == kMapped ? mapType != 1 : mapType > 1)
        return false;
    const bool mapFits = mapType == 0 ? Le16(h + 5) == 0
                                      : Le16(h + 5) > 0 && (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    const bool pixelBits = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    // Descriptor bits 6 and 7 (an interleaving no writer uses) must be clear.
    return mapFits && pixelBits && Le16(h + 12) > 0 && Le16(h + 14) > 0 && (h[17] & 0xC0) == 0 && (h[17] & 0x0F) <= 8;
}

std::unique_ptr<PictureReader> OpenTgaPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    std::uint8_t bytes[kHeaderBytes] = {};
    if (PeekStart(*input, bytes, sizeof bytes) != sizeof bytes)
        Refuse("TGA header is cut short");
    const TgaHeader header = ParseHeader(bytes);
    CheckPictureSize(header.width, header.height, limits.maxPixels);
    CheckPixelsFit(header, input->Size());
    return std::make_unique<TgaPictureReader>(std::move(input), header, limits);
}

}  // namespace zelvane
