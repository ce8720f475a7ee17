/*
 * Turns finished .zlv bytes into the other things the converter can write: a C header with the
 * bytes as an array, or a PNG of the decoded picture. The header text is built from the bitmap's
 * own info and an identifier derived from the output name. The PNG is assembled by hand, from raw
 * rows to a stored zlib stream to chunks with checksums, so no compression library is used.
 */
#include "output_formats.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "file_system.h"
#include "lcd_bitmap_reader.h"

namespace zelvane {

namespace {

const std::set<std::string>& CKeywords() {
    static const std::set<std::string> keywords = {
        "auto",     "break",    "case",     "char",   "const",    "continue", "default",  "do",
        "double",   "else",     "enum",     "extern", "float",    "for",      "goto",     "if",
        "inline",   "int",      "long",     "register", "restrict", "return", "short",    "signed",
        "sizeof",   "static",   "struct",   "switch", "typedef",  "union",    "unsigned", "void",
        "volatile", "while",    "_Bool",    "_Complex", "_Imaginary", "_Alignas", "_Alignof", "_Atomic",
        "_Generic", "_Noreturn", "_Static_assert", "_Thread_local", "bool", "true", "false"};
    return keywords;
}

std::string Upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold; hence the cast to
    // unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Printable ASCII only, and no "*/" that would end the comment early.
std::string CommentSafe(const std::string& text) {
    std::string safe;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u < 0x20 || u == 0x7F)
            safe += '?';
        else if (c == '/' && !safe.empty() && safe.back() == '*')
            safe += " /";
        else
            safe += c;
    }
    return safe;
}

// PNG chunk CRC and zlib's Adler-32, as their formats define them.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // Entry n is the remainder of byte n after eight shift steps, which lets the loop below take a
    // whole byte at a time. Built once, on the first call.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverted on the way in and out, so the default 0 starts from all ones, and passing an
    // earlier result as crc continues it over more data.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the CRC covers the type and the data; start
    // therefore marks the position after the length. An empty IEND has length 0 but still a CRC
    // over its four type bytes.
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian32(png, Crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored deflate blocks (at most 65,535 bytes each).
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    // A do-while, so that empty input still gets one block marked last, which a deflate stream
    // needs to end.
    do {
        // 70,000 bytes go out as a block of 65,535 and a last one of 4,465.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        // The length, low byte first, then its complement, which a reader checks: 4,465 is 0x1171
        // and gives 71 11 8E EE.
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Reducing at each byte keeps both sums below 65,521, so neither can overflow and each fits
    // its 16-bit half. The single byte 0 gives a = 1 and b = 1, stored as 00 01 00 01.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian32(out, b << 16 | a);
    return out;
}

}  // namespace

// On an unknown name, format keeps the value it had.
bool ParseOutputFormat(const std::string& name, OutputFormat& format) {
    if (name == "zlv")
        format = OutputFormat::Zlv;
    else if (name == "c")
        format = OutputFormat::C;
    else if (name == "png")
        format = OutputFormat::Png;
    else
        return false;
    return true;
}

const char* ExtensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::C:
        return ".h";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Zlv:
        break;
    }
    return ".zlv";
}

std::string CIdentifierFor(const std::string& outputPath) {
    std::string id = StemOf(outputPath);
    // isalnum depends on the locale and may accept bytes from 0x80 up; the second test keeps the
    // identifier ASCII.
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    // Tested after the replacement, so a stem of "-a" has become "_a" and ends as "zlv__a";
    // "3d-logo" ends as "zlv_3d_logo" and "int" as "zlv_int".
    if (id.empty() || id[0] == '_' || std::isdigit(static_cast<unsigned char>(id[0])) || CKeywords().count(id))
        id = "zlv_" + id;
    return id;
}

std::string CHeaderFor(const std::vector<std::uint8_t>& zlv, const std::string& outputPath,
                       const std::string& sourceName) {
    // Read first, so malformed bytes throw before any text is made.
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const std::string id = CIdentifierFor(outputPath);
    const std::string macro = Upper(id);
    std::string text;
    text += "/* Zelvane LCD Bitmap Data made by zlvconvert from " + CommentSafe(sourceName) + ":\n";
    text += "   mode " + std::to_string(static_cast<int>(info.mode)) + ", " + std::to_string(info.width) + " x " +
            std::to_string(info.height) + " pixels, " + std::to_string(zlv.size()) + " bytes. */\n";
    text += "#ifndef " + macro + "_ZLV_H\n#define " + macro + "_ZLV_H\n\n";
    text += "#define " + macro + "_WIDTH " + std::to_string(info.width) + "\n";
    text += "#define " + macro + "_HEIGHT " + std::to_string(info.height) + "\n";
    text += "#define " + macro + "_MODE " + std::to_string(static_cast<int>(info.mode)) + "\n\n";
    text += "static const unsigned char " + id + "[" + std::to_string(zlv.size()) + "] = {";
    for (std::size_t i = 0; i < zlv.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", zlv[i]);
        // Twelve bytes to a line: a new line starts at i = 0, 12, 24 and so on.
        text += i % 12 == 0 ? "\n    " : " ";
        text += hex;
        if (i + 1 < zlv.size())
            text += ',';
    }
    text += "\n};\n\n#endif\n";
    return text;
}

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
    if (picture.IsEmpty())
        throw std::invalid_argument("a PNG cannot hold an empty picture");
    const std::uint32_t width = static_cast<std::uint32_t>(picture.Width());
    const std::uint32_t height = static_cast<std::uint32_t>(picture.Height());
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    std::vector<std::uint8_t> raw;
    // One filter byte and three colour bytes per pixel in each row: 160 x 80 takes (480 + 1) x 80
    // = 38,480 bytes. Widening width first makes the product size_t arithmetic.
    raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        raw.push_back(0);  // filter type None
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            raw.insert(raw.end(), {p.red, p.green, p.blue});
        }
    }
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

// Decodes the finished bytes and not the source picture, so the preview shows what the .zlv really
// holds.
std::vector<std::uint8_t> PanelPreviewPng(const std::vector<std::uint8_t>& zlv) {
    return EncodePng(DecodeLcdBitmap(zlv.data(), zlv.size()));
}

}  // namespace zelvane
