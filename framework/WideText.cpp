/*
 * Converts text between UTF-16 and UTF-8 by way of code points. Each public function walks its
 * input once, gathers one code point at a time and hands it to an Append helper that writes it in
 * the other encoding. Neither stops at bad input: unpaired surrogates are carried through, and
 * undecodable bytes are replaced one by one.
 */
#include "WideText.h"

namespace {

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The range picks one to four bytes, six bits in each byte after the first. U+20AC takes three:
// E2, 82, AC.
void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void AppendUtf16(std::wstring& out, unsigned codePoint) {
    if (codePoint < 0x10000) {
        out += static_cast<wchar_t>(codePoint);
        return;
    }
    // What is left fits in 20 bits, ten for each half: U+1F600 leaves 0xF600, giving D83D and
    // DE00.
    codePoint -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | (codePoint >> 10));
    out += static_cast<wchar_t>(0xDC00 | (codePoint & 0x3FF));
}

}  // namespace

std::string Utf8FromWide(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned unit = static_cast<unsigned>(text[i]) & 0xFFFF;
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1] & 0xFFFF)) {
            // The increment consumes the low half, so the loop does not visit it again.
            const unsigned low = static_cast<unsigned>(text[++i]) & 0xFFFF;
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            AppendUtf8(out, unit);  // a lone surrogate too, as three bytes
        }
    }
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned lead = static_cast<unsigned char>(text[i]);
        // Zero marks a byte that cannot start a sequence: 80 to C1, and F5 upwards.
        const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // Testing the length here keeps the reads of text[i + k] below inside the string.
        if (length == 0 || i + length > text.size()) {
            out += L'\xFFFD';
            // Only one byte is skipped, so the next is tried as a lead: a final E2 82 gives two
            // U+FFFD.
            ++i;
            continue;
        }
        // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        unsigned codePoint = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length && valid; ++k) {
            const unsigned next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms and code points past U+10FFFF are not UTF-8.
        static const unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 80 80 decodes to 0 and fails the minimum of 0x800. Surrogate values pass, so ED A0 80
        // gives back the unit D800.
        if (!valid || codePoint < kSmallest[length] || codePoint > 0x10FFFF) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        AppendUtf16(out, codePoint);
        i += length;
    }
    return out;
}

