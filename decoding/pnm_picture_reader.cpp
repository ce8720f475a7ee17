#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format_readers.h"
#include "stored_rows_reader.h"

// Netpbm's formats, rows top-down:
//
//   "P1" bitmap, text     width height, then one "0" (white) or "1" (black) a pixel
//   "P2" greymap, text    width height maxval, then one number a pixel
//   "P3" pixmap, text     width height maxval, then three numbers (red green blue) a pixel
//   "P4" bitmap           width height, one white space, rows of bits, MSB first, 1 black,
//                         each row padded to a byte
//   "P5" greymap          width height maxval, one white space, a byte a sample, or two
//   "P6" pixmap             (big-endian) when maxval > 255
//   "P7" arbitrary map    "WIDTH w", "HEIGHT h", "DEPTH d", "MAXVAL m", "TUPLTYPE t" lines,
//                         then "ENDHDR" and the samples as P5/P6 store them: d of 1 grey,
//                         2 grey and alpha, 3 RGB, 4 RGB and alpha
//
// Header fields are separated by white space, and "#" starts a comment that
// runs to the end of the line. Samples are scaled from 0..maxval to 0..255,
// rounded down as GdkPixbuf and ImageMagick do (one file, the same rows
// whichever tool shows it); a sample above maxval counts as maxval. Alpha is
// dropped, keeping the colour, as in the other readers.

namespace zelvane {

namespace {

// Longer headers are refused: a real one is a few dozen bytes.
constexpr std::uint64_t kMostHeaderBytes = 65536;
constexpr std::uint32_t kLargestMaxval = 65535;

[[noreturn]] void Refuse(const std::string& why) { throw ConversionError("cannot decode (" + why + ")"); }

enum class Coding { Text, Binary, Bits, TextBits };

struct PnmHeader {
    char kind = '6';
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t maxval = 1;
    std::uint32_t depth = 3;  // samples a pixel
    Coding coding = Coding::Binary;

    bool Colour() const { return depth >= 3; }
    std::uint64_t SampleBytes() const { return maxval > 255 ? 2 : 1; }
    // In 64 bits: a 32-bit build checks it before holding it.
    std::uint64_t RowBytes() const {
        if (coding == Coding::Bits)
            return (width + 7) / 8;
        return coding == Coding::Binary ? width * depth * SampleBytes() : 0;
    }
};

class HeaderReader {
public:
    explicit HeaderReader(BufferedInput& input) : m_input(input) {}

    int Next() {
        if (m_read == kMostHeaderBytes)
            Refuse("PNM header of more than " + std::to_string(kMostHeaderBytes) + " bytes");
        const int c = m_input.Next();
        if (c < 0)
            Refuse("PNM header is cut short");
        ++m_read;
        return c;
    }

    // The next character that is neither white space nor in a comment.
    int SkipSpace() {
        for (int c = Next();; c = Next()) {
            if (c == '#')
                while (c != '\n' && c != '\r')
                    c = Next();
            if (!std::isspace(c))
                return c;
        }
    }

    // A decimal number after white space; the character that ends it, one
    // white space character before the rows, is read.
    std::uint64_t Number(const char* what) {
        int c = SkipSpace();
        if (c < '0' || c > '9')
            Refuse(std::string("PNM ") + what + " is damaged");
        std::uint64_t value = 0;
        for (; c >= '0' && c <= '9'; c = Next())
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
        if (!std::isspace(c) && c != '#')
            Refuse(std::string("PNM ") + what + " is damaged");
        if (c == '#')
            while (c != '\n' && c != '\r')
                c = Next();
        return value;
    }

    // The rest of the line: a PAM tuple type, which may hold spaces.
    void SkipLine() {
        if (m_wordEndedLine)
            return;
        for (int c = Next(); c != '\n' && c != '\r'; c = Next()) {
        }
    }

    // A PAM header word: letters, digits and "_", after white space.
    std::string Word() {
        std::string word(1, static_cast<char>(SkipSpace()));
        int c = Next();
        for (; !std::isspace(c); c = Next()) {
            if (word.size() == 64)
                Refuse("PAM header is damaged");
            word += static_cast<char>(c);
        }
        m_wordEndedLine = c == '\n' || c == '\r';
        return word;
    }

private:
    BufferedInput& m_input;
    std::uint64_t m_read = 0;
    bool m_wordEndedLine = false;
};

void ReadPamHeader(HeaderReader& reader, PnmHeader& header) {
    header.depth = 0;
    header.maxval = 0;
    for (;;) {
        const std::string key = reader.Word();
        if (key == "ENDHDR")
            break;
        if (key == "TUPLTYPE") {
            reader.SkipLine();  // the depth tells what the samples are
            continue;
        }
        const std::uint64_t value = reader.Number("header");
        if (key == "WIDTH")
            header.width = value;
        else if (key == "HEIGHT")
            header.height = value;
        else if (key == "DEPTH")
            header.depth = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
        else if (key == "MAXVAL")
            header.maxval = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
        else
            Refuse("PAM header field " + key + " is not known");
    }
    if (header.depth == 0 || header.depth > 4)
        Refuse("PAM of " + std::to_string(header.depth) + " samples a pixel is not supported");
}

PnmHeader ReadHeader(BufferedInput& input) {
    HeaderReader reader(input);
    PnmHeader header;
    if (reader.Next() != 'P')
        Refuse("not a PNM file");
    header.kind = static_cast<char>(reader.Next());
    if (header.kind < '1' || header.kind > '7')
        Refuse("not a PNM file");
    if (header.kind == '7') {
        ReadPamHeader(reader, header);
    } else {
        const bool bits = header.kind == '1' || header.kind == '4';
        header.width = reader.Number("width");
        header.height = reader.Number("height");
        header.maxval = bits ? 1 : static_cast<std::uint32_t>(reader.Number("largest value"));
        header.depth = header.kind == '3' || header.kind == '6' ? 3 : 1;
        header.coding = header.kind == '1' ? Coding::TextBits
                        : header.kind == '4' ? Coding::Bits
                        : header.kind <= '3' ? Coding::Text
                                             : Coding::Binary;
    }
    if (header.width == 0 || header.height == 0)
        Refuse("PNM picture has no pixels");
    if (header.maxval == 0 || header.maxval > kLargestMaxval)
        Refuse("PNM largest value " + std::to_string(header.maxval) + " is out of range");
    return header;
}

class PnmPictureReader final : public StoredRowsReader {
public:
    PnmPictureReader(std::unique_ptr<InputStream> input, std::unique_ptr<BufferedInput> bytes,
                     const PnmHeader& header, const DecodeLimits& limits)
        : StoredRowsReader(static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height),
                           false, limits, header.RowBytes(),
                           "a " + std::to_string(header.width) + "x" + std::to_string(header.height) + " PNM"),
          m_input(std::move(input)),
          m_bytes(std::move(bytes)),
          m_header(header) {
        for (std::uint32_t value = 0; value <= std::min<std::uint32_t>(header.maxval, 65535); ++value)
            m_scale.push_back(Scaled(value));
    }

private:
    std::uint8_t Scaled(std::uint32_t value) const {
        const std::uint32_t maxval = m_header.maxval;
        return static_cast<std::uint8_t>(std::min(value, maxval) * 255u / maxval);
    }
    std::uint8_t Sample(std::uint32_t value) const { return m_scale[std::min(value, m_header.maxval)]; }

    void PrepareRows() override { m_raw.resize(static_cast<std::size_t>(m_header.RowBytes())); }

    void ReadStoredRow(Rgb* pixels) override {
        switch (m_header.coding) {
        case Coding::Bits:
            ReadRaw();
            for (std::size_t x = 0; x < m_header.width; ++x)
                pixels[x] = Bit(m_raw[x / 8] >> (7 - x % 8) & 1);
            return;
        case Coding::Binary:
            ReadRaw();
            ConvertBinaryRow(pixels);
            return;
        case Coding::TextBits:
            for (std::size_t x = 0; x < m_header.width; ++x)
                pixels[x] = Bit(TextSample(true));
            return;
        case Coding::Text:
            for (std::size_t x = 0; x < m_header.width; ++x) {
                const std::uint8_t first = Sample(TextSample(false));
                pixels[x] = m_header.Colour() ? Rgb{first, Sample(TextSample(false)), Sample(TextSample(false))}
                                              : Rgb{first, first, first};
            }
            return;
        }
    }

    static Rgb Bit(std::uint32_t black) { return black ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }

    void ReadRaw() {
        if (m_bytes->Read(m_raw.data(), m_raw.size()) != m_raw.size())
            RefuseCutPicture(static_cast<std::int64_t>(m_header.width), static_cast<std::int64_t>(m_header.height));
    }

    void ConvertBinaryRow(Rgb* pixels) const {
        const std::uint8_t* at = m_raw.data();
        const bool wide = m_header.SampleBytes() == 2;
        const auto next = [&] {
            const std::uint32_t value = wide ? static_cast<std::uint32_t>(at[0] << 8 | at[1]) : at[0];
            at += wide ? 2 : 1;
            return Sample(value);
        };
        for (std::size_t x = 0; x < m_header.width; ++x) {
            const std::uint8_t first = next();
            if (m_header.Colour()) {
                const std::uint8_t green = next(), blue = next();
                pixels[x] = Rgb{first, green, blue};
            } else {
                pixels[x] = Rgb{first, first, first};
            }
            if (m_header.depth == 2 || m_header.depth == 4)
                next();  // alpha
        }
    }

    // The next number of a text raster; of P1, the next digit (its bits need
    // no white space between them).
    std::uint32_t TextSample(bool bit) {
        int c = m_bytes->Next();
        for (; c == '#' || (c >= 0 && std::isspace(c)); c = m_bytes->Next())
            if (c == '#')
                while (c >= 0 && c != '\n' && c != '\r')
                    c = m_bytes->Next();
        if (c < 0)
            RefuseCutPicture(static_cast<std::int64_t>(m_header.width), static_cast<std::int64_t>(m_header.height));
        if (c < '0' || c > '9')
            Refuse("PNM pixel data is damaged");
        if (bit)
            return c != '0';
        std::uint32_t value = 0;
        for (; c >= '0' && c <= '9'; c = m_bytes->Next())
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 1u << 20);
        if (c >= 0 && !std::isspace(c) && c != '#')
            Refuse("PNM pixel data is damaged");
        if (c == '#')
            while (c >= 0 && c != '\n' && c != '\r')
                c = m_bytes->Next();
        return value;
    }

    std::unique_ptr<InputStream> m_input;
    std::unique_ptr<BufferedInput> m_bytes;
    PnmHeader m_header;
    std::vector<std::uint8_t> m_scale;  // by stored value
    std::vector<std::uint8_t> m_raw;    // one binary row
};

// A binary file's rows must all be there: refused from its length before
// any pixel memory is taken. A text file's are counted as they are read.
void CheckPixelsFit(const PnmHeader& header, std::uint64_t fileBytes, std::uint64_t headerBytes) {
    if (fileBytes == 0 || header.RowBytes() == 0)
        return;
    const std::uint64_t available = fileBytes - std::min(fileBytes, headerBytes);
    if (header.RowBytes() > available / header.height)
        RefuseCutPicture(static_cast<std::int64_t>(header.width), static_cast<std::int64_t>(header.height));
}

}  // namespace

std::unique_ptr<PictureReader> OpenPnmPicture(std::unique_ptr<InputStream> input, const DecodeLimits& limits) {
    auto bytes = std::make_unique<BufferedInput>(*input);
    const PnmHeader header = ReadHeader(*bytes);
    CheckClaimedSize(header.width, header.height, limits.maxPixels);
    CheckPixelsFit(header, input->Size(), bytes->Consumed());
    return std::make_unique<PnmPictureReader>(std::move(input), std::move(bytes), header, limits);
}

}  // namespace zelvane
