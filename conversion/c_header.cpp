/*
 * Turns finished picture data into the text of a C source or header: a comment, an include guard,
 * size defines and const arrays. One pair of builders takes .zlv files, single or as animation
 * frames, and the other takes panel data in a PanelFormat. Each builder checks its input and
 * throws before it writes text, settles the identifier, then appends the pieces in the order the C
 * compiler will read them. Nothing is shared between calls but a constant keyword set, and the
 * result is returned as a string. The builders paste options.name and options.attribute in as they
 * are, so callers run the two IsValid functions on them first.
 */
#include "c_header.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "lcd_bitmap_reader.h"

namespace zelvane {

namespace {

// Built once, on the first call, and shared after that. The lookup is case-sensitive, so "Int"
// passes as a name while "int" does not. The entries bool, true and false are here because
// stdbool.h and newer C take those names.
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

// The cast to unsigned char matters: std::toupper has undefined behaviour for a negative value,
// which a plain char above 0x7F can be.
std::string Upper(std::string text) {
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

// Decides linkage. An array in a .c file is left external so that other sources can declare and
// use it. In any other file it is made static, so a header included by several sources does not
// define the same symbol twice.
bool NamesACFile(const std::string& path) {
    return path.size() >= 2 && path[path.size() - 2] == '.' && (path.back() == 'c' || path.back() == 'C');
}

// Comma-separated hex literals, `perLine` to a line, indented four spaces.
template <typename Value>
std::string HexList(const std::vector<Value>& values, int digits, std::size_t perLine) {
    // An empty list gives an empty string, so the caller's braces close with nothing between them.
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Twelve characters hold the longest result: "0x", eight hex digits of a 32-bit unsigned
        // and the ending zero make eleven.
        char hex[12];
        std::snprintf(hex, sizeof hex, "0x%0*x", digits, static_cast<unsigned>(values[i]));
        // Index 0 also starts a new line, so the first value goes below the opening brace the
        // caller has just written.
        text += i % perLine == 0 ? "\n    " : " ";
        text += hex;
        // No comma after the last value.
        if (i + 1 < values.size())
            text += ',';
    }
    return text;
}

// The pixels of a mode-4 file as 0x0RGB words, the two bytes read big-endian.
std::vector<std::uint16_t> PixelWords(const std::vector<std::uint8_t>& zlv) {
    // Starts at 3 to skip the .zlv header, so the words are pixels only. Bytes 0x0A 0xBC become
    // 0x0ABC whatever the byte order of the machine running this. An odd byte at the end would be
    // left out.
    std::vector<std::uint16_t> words;
    for (std::size_t i = 3; i + 1 < zlv.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(zlv[i] << 8 | zlv[i + 1]));
    return words;
}

// uint16_t words are mode-4 pixels, and C allows no empty array.
void CheckWordsCanHold(const LcdBitmapInfo& info, bool words) {
    if (words && info.mode != LcdMode::OnePixelInTwoBytes)
        throw std::invalid_argument("uint16_t words hold mode-4 pixels only, and this is mode 2");
    // Only words can run into this: a byte array still holds the three header bytes when the
    // picture has no pixels.
    if (words && (info.width == 0 || info.height == 0))
        throw std::invalid_argument("a picture of no pixels makes an empty uint16_t array, which C forbids");
}

// What the animation's C arrays are made of: the frames' bytes, or with
// Uint16 their pixel words, all as one list.
struct CFrameElements {
    // Bytes are widened to 16 bits here so that one vector type serves both forms. The digit count
    // given to HexList later decides whether a value prints as 0x0a or 0x000a.
    std::vector<std::uint16_t> values;
    // Counted in array elements, not bytes: a frame of 8 pixel bytes is 4 with words. The offsets
    // table is built from it.
    std::size_t perFrame = 0;
};

// Each frame overwrites perFrame, so it ends as the last frame's count. The offsets are right only
// when the frames all have one length.
CFrameElements FrameElements(const std::vector<std::vector<std::uint8_t>>& frames, bool words) {
    CFrameElements elements;
    for (const auto& zlv : frames) {
        if (words) {
            const std::vector<std::uint16_t> pixels = PixelWords(zlv);
            elements.values.insert(elements.values.end(), pixels.begin(), pixels.end());
            elements.perFrame = pixels.size();
        } else {
            elements.values.insert(elements.values.end(), zlv.begin(), zlv.end());
            elements.perFrame = zlv.size();
        }
    }
    return elements;
}

// A comment line for an array beyond what 8-bit compilers take in one object.
std::string SizeWarning(std::size_t bytes) {
    // A size exactly at the limit gets no warning. The text starts with a line break and ends
    // without one, so it can follow an unfinished comment line; CAnimationFor takes that first
    // break off again.
    if (bytes <= kMostCObjectBytes)
        return "";
    return "\n   The array is " + std::to_string(bytes) + " bytes: more than the " + std::to_string(kMostCObjectBytes) +
           " one object may\n   have with 8-bit compilers such as avr-gcc.";
}

// The comment's lines on the options and faults the data was made with.
std::string MadeWithNote(const COutputOptions& options) {
    // Each part brings its own leading line break, so the caller appends the result straight to
    // the last comment line, and an empty result changes nothing. Both option texts pass through
    // CommentSafe because they land inside a C comment.
    std::string note;
    if (!options.madeWith.empty())
        note += "\n   Made with " + CommentSafe(options.madeWith) + ".";
    if (!options.panelFaults.empty())
        note += "\n   The data is made for a panel with the faults " + CommentSafe(options.panelFaults) +
                " (--panel-fix):\n   that panel shows the picture right, any other shows it wrong.";
    return note;
}

// How a uint16_t word holds a pixel: 0x0RGB, or for a faulty panel what it takes.
std::string WordNote(const COutputOptions& options) {
    // The caller goes on with " The panel takes...". The first text lets that follow on the same
    // line. The second ends in a line break and two spaces, which with the caller's space make the
    // three-space indent.
    if (options.panelFaults.empty())
        return "A word is 0x0RGB:\n"
               "   its high byte is the pixel's first .zlv byte (0000 RRRR), its low byte\n"
               "   the second (GGGG BBBB).";
    return "A word is the pixel's two\n"
           "   .zlv bytes made for that panel, the first as its high byte: with the\n"
           "   faults made up for, its bits are not 0x0RGB.\n  ";
}

}  // namespace

std::size_t CArrayBytes(const std::vector<std::uint8_t>& zlv, CElementType type) {
    return type == CElementType::Uint16 ? (zlv.size() > 3 ? zlv.size() - 3 : 0) : zlv.size();
}

// Takes the file name without its directory and last extension: "out/my-pic.v2.h" has the stem
// "my-pic.v2" and gives "my_pic_v2". The test for 0x80 and up refuses letters that std::isalnum
// may accept in some locales, so each byte of a UTF-8 letter turns into an underscore.
std::string CIdentifierFor(const std::string& outputPath) {
    std::string id = std::filesystem::u8path(outputPath).stem().u8string();
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    // The emptiness test must come first, as the next ones read id[0]. The prefix mends a leading
    // digit ("2cats" gives "zlv_2cats"), a keyword ("int" gives "zlv_int") and a leading
    // underscore, since C reserves many such names.
    if (id.empty() || id[0] == '_' || std::isdigit(static_cast<unsigned char>(id[0])) || CKeywords().count(id))
        id = "zlv_" + id;
    return id;
}

// For a name given by the user, which is refused and not mended. A leading underscore is accepted
// here, though CIdentifierFor would put a prefix before it.
bool IsValidCIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    // The two type names are barred because the output uses them as element types, and an array of
    // the same name would clash with the typedef.
    return !CKeywords().count(name) && name != "uint8_t" && name != "uint16_t";
}

// Accepts 0x20 to 0x7E only, so a line break or tab cannot split the declaration the text is put
// into. Whether the text means anything to a C compiler is not checked.
bool IsValidCAttribute(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

std::string CHeaderFor(const std::vector<std::uint8_t>& zlv, const std::string& outputPath,
                       const std::string& sourceName, const COutputOptions& options) {
    // Size and mode come from the data's own header, so the comment and the defines agree with the
    // array.
    const LcdBitmapInfo info = ReadLcdBitmapInfo(zlv.data(), zlv.size());
    const bool words = options.type == CElementType::Uint16;
    CheckWordsCanHold(info, words);
    // A name in the options wins over the one made from the path. Either way the upper-case form
    // becomes the prefix of the guard and the defines.
    const std::string id = options.name.empty() ? CIdentifierFor(outputPath) : options.name;
    const std::string macro = Upper(id);
    const std::string mode = std::to_string(static_cast<int>(info.mode));
    std::string text;
    text += "/* Zelvane LCD Bitmap Data made by zlvconvert from " + CommentSafe(sourceName) + ":\n";
    text += "   mode " + mode + ", " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels, " +
            std::to_string(zlv.size()) + " bytes.";
    text += MadeWithNote(options);
    text += SizeWarning(CArrayBytes(zlv, options.type));
    if (words)
        text += "\n   " + id + " holds the pixels only (the size and mode are the defines below),\n"
                "   one word per pixel, " +
                (options.panelFaults.empty() ? "rows top first, left to right" : "in the order that panel scans") +
                ". " + WordNote(options) + " The panel takes the high byte first; a\n"
                "   little-endian CPU keeps the low byte first in memory, so send words,\n"
                "   not the array's bytes in memory order.";
    text += " */\n";
    text += "#ifndef " + macro + "_ZLV_H\n#define " + macro + "_ZLV_H\n\n";
    // Plain unsigned char needs no include, so that form also suits compilers that have no
    // stdint.h.
    if (options.type != CElementType::UnsignedChar)
        text += "#include <stdint.h>\n\n";
    text += "#define " + macro + "_WIDTH " + std::to_string(info.width) + "\n";
    text += "#define " + macro + "_HEIGHT " + std::to_string(info.height) + "\n";
    text += "#define " + macro + "_MODE " + mode + "\n\n";
    const char* type = options.type == CElementType::Uint8 ? "uint8_t" : words ? "uint16_t" : "unsigned char";
    const std::vector<std::uint16_t> pixelWords = words ? PixelWords(zlv) : std::vector<std::uint16_t>();
    // Elements, not bytes: the 11-byte .zlv is declared as [11] in bytes but as [4] in words.
    const std::size_t count = words ? pixelWords.size() : zlv.size();
    // The attribute goes between the brackets and the equals sign, where compilers such as avr-gcc
    // accept PROGMEM: "static const uint8_t pic[11] PROGMEM = {".
    text += std::string(NamesACFile(outputPath) ? "" : "static ") + "const " + type + " " + id + "[" +
            std::to_string(count) + "]" + (options.attribute.empty() ? "" : " " + options.attribute) + " = {";
    text += words ? HexList(pixelWords, 4, 8) : HexList(zlv, 2, 12);
    text += "\n};\n\n#endif\n";
    return text;
}

std::string CAnimationFor(const std::vector<std::vector<std::uint8_t>>& frames, const std::vector<std::int32_t>& delaysMs,
                          const std::string& outputPath, const std::string& sourceName,
                          const COutputOptions& options) {
    if (frames.empty() || delaysMs.size() != frames.size())
        throw std::invalid_argument("an animation needs one delay for each of at least one frame");
    // The length test runs before std::equal so that three bytes are there to compare. The first
    // frame is compared with itself, which proves its own length before a later frame is held
    // against it.
    for (const auto& zlv : frames)
        if (zlv.size() < 3 || !std::equal(zlv.begin(), zlv.begin() + 3, frames.front().begin()))
            throw std::invalid_argument("the frames of an animation share one mode and size");
    const LcdBitmapInfo info = ReadLcdBitmapInfo(frames.front().data(), frames.front().size());
    const bool words = options.type == CElementType::Uint16;
    CheckWordsCanHold(info, words);
    const std::string id = options.name.empty() ? CIdentifierFor(outputPath) : options.name;
    const std::string macro = Upper(id);
    const std::string mode = std::to_string(static_cast<int>(info.mode));
    const CFrameElements elements = FrameElements(frames, words);
    const std::string count = std::to_string(frames.size());

    std::string text;
    text += "/* Zelvane LCD Bitmap Data made by zlvconvert from " + CommentSafe(sourceName) + ":\n";
    text += "   " + count + " frames of mode " + mode + ", " + std::to_string(info.width) + " x " +
            std::to_string(info.height) + " pixels, " + std::to_string(frames.front().size()) + " bytes each.";
    // The note has no line break at its end, so one is added here. The lines that follow therefore
    // begin with their indent and not with a break.
    text += MadeWithNote(options) + "\n";
    const bool fixed = !options.panelFaults.empty();
    text += words ? "   " + id + " holds the frames' pixels back to back, one " +
                        (fixed ? "word made for that panel" : "0x0RGB word") + " per pixel\n"
                        "   (high byte first to the panel), " +
                        (fixed ? "in the order that panel scans" : "rows top first, left to right") + ".\n"
                  : "   " + id + " holds the frames' .zlv files back to back, header included.\n";
    // The frames form one C array, so the limit applies to their sum. Ten frames of 11 bytes make
    // 110 bytes, or 80 as words, because each frame loses its header.
    std::size_t arrayBytes = 0;
    for (const auto& zlv : frames)
        arrayBytes += CArrayBytes(zlv, options.type);
    const std::string warning = SizeWarning(arrayBytes);
    if (!warning.empty())
        text += warning.substr(1) + "\n";
    text += "   Frame i starts at " + id + "[" + id + "_offsets[i]] and is shown for\n   " + id +
            "_delays_ms[i] milliseconds, as the animation stores it. */\n";
    text += "#ifndef " + macro + "_ZLV_H\n#define " + macro + "_ZLV_H\n\n";
    const bool fixedWidth = options.type != CElementType::UnsignedChar;
    if (fixedWidth)
        text += "#include <stdint.h>\n\n";
    text += "#define " + macro + "_WIDTH " + std::to_string(info.width) + "\n";
    text += "#define " + macro + "_HEIGHT " + std::to_string(info.height) + "\n";
    text += "#define " + macro + "_MODE " + mode + "\n";
    text += "#define " + macro + "_FRAME_COUNT " + count + "\n";
    // In elements of the array, like the offsets, so it is half the pixel bytes when the array
    // holds words.
    text += "#define " + macro + "_FRAME_SIZE " + std::to_string(elements.perFrame) + "\n\n";

    const std::string storage = std::string(NamesACFile(outputPath) ? "" : "static ") + "const ";
    const std::string attribute = options.attribute.empty() ? "" : " " + options.attribute;
    // Offsets reach 1000 x 33,803 and delays 655,350: past 16 bits.
    const std::string tableType = fixedWidth ? "uint32_t" : "unsigned long";
    const char* type = options.type == CElementType::Uint8 ? "uint8_t" : words ? "uint16_t" : "unsigned char";
    text += storage + type + " " + id + "[" + std::to_string(elements.values.size()) + "]" + attribute + " = {";
    text += words ? HexList(elements.values, 4, 8) : HexList(elements.values, 2, 12);
    text += "\n};\n\n";
    // With 4 elements a frame, three frames start at 0, 4 and 8. These are array indices, not byte
    // addresses.
    std::vector<std::uint32_t> offsets, delays;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        offsets.push_back(static_cast<std::uint32_t>(i * elements.perFrame));
        delays.push_back(static_cast<std::uint32_t>(delaysMs[i]));
    }
    auto decimalList = [](const std::vector<std::uint32_t>& values) {
        std::string list;
        for (std::size_t i = 0; i < values.size(); ++i)
            list += (i % 8 == 0 ? "\n    " : " ") + std::to_string(values[i]) + (i + 1 < values.size() ? "," : "");
        return list;
    };
    // The tables carry the same attribute as the data. If it moves the data to another memory, the
    // C program must read the offsets and delays in that memory's way too.
    text += storage + tableType + " " + id + "_offsets[" + count + "]" + attribute + " = {" + decimalList(offsets) +
            "\n};\n\n";
    text += storage + tableType + " " + id + "_delays_ms[" + count + "]" + attribute + " = {" + decimalList(delays) +
            "\n};\n\n#endif\n";
    return text;
}

namespace {

// A hyphen cannot stand in a macro name, so a format name like "a-b" would become "A_B".
std::string FormatMacro(PanelFormat format) {
    std::string name = Upper(PanelFormatName(format));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// The data's pixels as words, two bytes each, the first high.
std::vector<std::uint16_t> TwoByteWords(const std::vector<std::uint8_t>& data) {
    // Starts at 0, unlike PixelWords, because panel data carries no header. Bytes 0xF8 0x00 become
    // 0xF800.
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]));
    return words;
}

// How the data's bytes lie, for the comment.
std::string PanelLayoutNote(PanelFormat format) {
    // There is no default case, so a compiler can warn when a format is added without its note.
    // The empty string after the switch covers a value outside the enum.
    switch (format) {
    case PanelFormat::Rgb565: return "two bytes a pixel, RRRRRGGG GGGBBBBB, high byte first";
    case PanelFormat::Rgb666: return "three bytes a pixel, R, G, B, each in its byte's top 6 bits";
    case PanelFormat::Rgb888: return "three bytes a pixel, R, G, B";
    case PanelFormat::Rgb332: return "one byte a pixel, RRRGGGBB";
    case PanelFormat::Rgb444: return "the rows of a .zlv without its header";
    case PanelFormat::Gray4: return "two pixels a byte, the first in the high nibble";
    case PanelFormat::Mono: return "rows of 8 pixels a byte, the first in the top bit, 1 light";
    case PanelFormat::MonoPages: return "pages of 8 rows, a byte a column, the top row in bit 0, 1 light";
    }
    return "";
}

}  // namespace

namespace {

// Throws for data of another length, and for words the format's pixels are not.
void CheckPanelArray(const std::vector<std::uint8_t>& data, PanelFormat format, std::int32_t width,
                     std::int32_t height, bool twoBytePixels, bool words) {
    // The two-byte flag matters for rgb444, which can also pack two pixels into three bytes; the
    // mode tells CheckPanelData which packing to expect.
    const PanelLayout layout{format, width, height,
                             twoBytePixels ? LcdMode::OnePixelInTwoBytes : LcdMode::TwoPixelsInThreeBytes};
    CheckPanelData(data, layout);
    // A word must be exactly one pixel. Packed rgb444 fails this, since a 16-bit word there would
    // hold one pixel and a third.
    const bool wordPixels = format == PanelFormat::Rgb565 || (format == PanelFormat::Rgb444 && twoBytePixels);
    if (words && !wordPixels)
        throw std::invalid_argument(std::string("uint16_t words hold rgb565 pixels (or rgb444's two-byte ones) only, and this is ") +
                                    PanelFormatName(format));
    if (words && data.empty())
        throw std::invalid_argument("a picture of no pixels makes an empty uint16_t array, which C forbids");
}

// The comment's first lines, without its end.
std::string PanelComment(const std::string& what, const std::string& panelName, PanelFormat format,
                         std::int32_t width, std::int32_t height, std::size_t bytes, const std::string& sourceName,
                         const COutputOptions& options, std::size_t arrayBytes) {
    std::string text = "/* Panel data made by zlvconvert from " + CommentSafe(sourceName) + ":\n";
    // An empty `what` means a single picture. For an animation it is, for example, "3 frames for
    // the ", which reads on into "panel" and adds "each" after the byte count. So `bytes` is one
    // frame's size, while arrayBytes is the whole array's and is used for the warning.
    text += "   " + what + "panel " + CommentSafe(panelName) + ", " + PanelFormatName(format) + ", " +
            std::to_string(width) + " x " + std::to_string(height) + " pixels, " + std::to_string(bytes) +
            " bytes" + (what.empty() ? "" : " each") + ":\n   " + PanelLayoutNote(format) + ", rows top first.";
    text += MadeWithNote(options);
    text += SizeWarning(arrayBytes);
    return text;
}

std::string PanelDefines(const std::string& macro, PanelFormat format, std::int32_t width, std::int32_t height) {
    // The format is written twice because the preprocessor cannot compare strings: the quoted name
    // is for the program to show or compare, the macro set to 1 is for #if and #ifdef.
    return "#define " + macro + "_WIDTH " + std::to_string(width) + "\n" + "#define " + macro + "_HEIGHT " +
           std::to_string(height) + "\n" + "#define " + macro + "_FORMAT \"" + PanelFormatName(format) + "\"\n" +
           "#define " + macro + "_FORMAT_" + FormatMacro(format) + " 1\n";
}

const char* ElementTypeName(const COutputOptions& options) {
    return options.type == CElementType::Uint8 ? "uint8_t" : options.type == CElementType::Uint16 ? "uint16_t" : "unsigned char";
}

}  // namespace

std::string CPanelDataFor(const std::vector<std::uint8_t>& data, const std::string& panelName, PanelFormat format,
                          std::int32_t width, std::int32_t height, bool twoBytePixels, const std::string& outputPath,
                          const std::string& sourceName, const COutputOptions& options) {
    const bool words = options.type == CElementType::Uint16;
    CheckPanelArray(data, format, width, height, twoBytePixels, words);
    const std::string id = options.name.empty() ? CIdentifierFor(outputPath) : options.name;
    const std::string macro = Upper(id);
    // The data size is passed twice, as picture size and as array size. They are equal even with
    // words, because there is no header to drop.
    std::string text = PanelComment("", panelName, format, width, height, data.size(), sourceName, options, data.size());
    if (words)
        text += "\n   " + id + " holds one word a pixel, the pixel's first byte high. The panel\n"
                "   takes the high byte first; a little-endian CPU keeps the low byte\n"
                "   first in memory, so send words, not the array's bytes in memory order.";
    text += " */\n";
    text += "#ifndef " + macro + "_PANEL_H\n#define " + macro + "_PANEL_H\n\n";
    if (options.type != CElementType::UnsignedChar)
        text += "#include <stdint.h>\n\n";
    text += PanelDefines(macro, format, width, height) + "\n";
    const std::vector<std::uint16_t> pixelWords = words ? TwoByteWords(data) : std::vector<std::uint16_t>();
    const std::size_t count = words ? pixelWords.size() : data.size();
    text += std::string(NamesACFile(outputPath) ? "" : "static ") + "const " + ElementTypeName(options) + " " + id +
            "[" + std::to_string(count) + "]" + (options.attribute.empty() ? "" : " " + options.attribute) + " = {";
    text += words ? HexList(pixelWords, 4, 8) : HexList(data, 2, 12);
    text += "\n};\n\n#endif\n";
    return text;
}

std::string CPanelAnimationFor(const std::vector<std::vector<std::uint8_t>>& frames,
                               const std::vector<std::int32_t>& delaysMs, const std::string& panelName,
                               PanelFormat format, std::int32_t width, std::int32_t height, bool twoBytePixels,
                               const std::string& outputPath, const std::string& sourceName,
                               const COutputOptions& options) {
    // Also guards the division by frames.size() further down.
    if (frames.empty() || delaysMs.size() != frames.size())
        throw std::invalid_argument("an animation needs one delay for each of at least one frame");
    const bool words = options.type == CElementType::Uint16;
    std::vector<std::uint16_t> values;
    for (const auto& data : frames) {
        // Holding each frame to the same layout makes their lengths equal, which the even division
        // into perFrame depends on.
        CheckPanelArray(data, format, width, height, twoBytePixels, words);
        // Bytes are widened one by one, with no pairing, so both forms can be gathered in one
        // vector.
        const std::vector<std::uint16_t> frame = words ? TwoByteWords(data) : std::vector<std::uint16_t>(data.begin(), data.end());
        values.insert(values.end(), frame.begin(), frame.end());
    }
    // Three 8-byte frames as words give 12 values, so 4 a frame: the comment says 8 bytes each
    // while the FRAME_SIZE define says 4.
    const std::size_t perFrame = values.size() / frames.size();
    const std::string id = options.name.empty() ? CIdentifierFor(outputPath) : options.name;
    const std::string macro = Upper(id);
    const std::string count = std::to_string(frames.size());
    std::string text = PanelComment(count + " frames for the ", panelName, format, width, height, frames.front().size(),
                                    sourceName, options, frames.size() * frames.front().size());
    text += "\n   " + id + " holds the frames back to back" +
            (words ? ", one word a pixel, the pixel's first byte high" : "") + ".\n";
    text += "   Frame i starts at " + id + "[" + id + "_offsets[i]] and is shown for\n   " + id +
            "_delays_ms[i] milliseconds, as the animation stores it. */\n";
    text += "#ifndef " + macro + "_PANEL_H\n#define " + macro + "_PANEL_H\n\n";
    const bool fixedWidth = options.type != CElementType::UnsignedChar;
    if (fixedWidth)
        text += "#include <stdint.h>\n\n";
    text += PanelDefines(macro, format, width, height);
    text += "#define " + macro + "_FRAME_COUNT " + count + "\n";
    text += "#define " + macro + "_FRAME_SIZE " + std::to_string(perFrame) + "\n\n";
    const std::string storage = std::string(NamesACFile(outputPath) ? "" : "static ") + "const ";
    const std::string attribute = options.attribute.empty() ? "" : " " + options.attribute;
    const std::string tableType = fixedWidth ? "uint32_t" : "unsigned long";
    text += storage + ElementTypeName(options) + " " + id + "[" + std::to_string(values.size()) + "]" + attribute + " = {";
    text += words ? HexList(values, 4, 8) : HexList(values, 2, 12);
    text += "\n};\n\n";
    // Takes a function from frame index to value, so offsets and delays are worked out as they are
    // printed, without a vector for each.
    auto decimalList = [&](auto valueOf) {
        std::string list;
        for (std::size_t i = 0; i < frames.size(); ++i)
            list += (i % 8 == 0 ? "\n    " : " ") + std::to_string(valueOf(i)) + (i + 1 < frames.size() ? "," : "");
        return list;
    };
    text += storage + tableType + " " + id + "_offsets[" + count + "]" + attribute + " = {" +
            decimalList([&](std::size_t i) { return static_cast<unsigned long>(i * perFrame); }) + "\n};\n\n";
    text += storage + tableType + " " + id + "_delays_ms[" + count + "]" + attribute + " = {" +
            decimalList([&](std::size_t i) { return static_cast<unsigned long>(delaysMs[i]); }) + "\n};\n\n#endif\n";
    return text;
}

}  // namespace zelvane
