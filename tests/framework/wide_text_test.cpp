// The one UTF-16 / UTF-8 converter: every Windows name survives the round
// trip, lone surrogates included, and bad UTF-8 becomes U+FFFD.

#include "WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideText, NamesSurviveTheRoundTrip) {
    const struct {
        const wchar_t* why;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"empty", L"", ""},
        {L"ASCII", L"photo.jpg", "photo.jpg"},
        {L"two-byte", L"\u0444\u043e\u0442\u043e \u017e", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xC5\xBE"},
        {L"three-byte", L"\u20AC", "\xE2\x82\xAC"},
        {L"surrogate pair", std::wstring{L'\xD83D', L'\xDE00'}, "\xF0\x9F\x98\x80"},
        {L"lone high surrogate", std::wstring{L'a', L'\xD800', L'b'}, "a\xED\xA0\x80" "b"},
        {L"lone low surrogate", std::wstring{L'\xDC00'}, "\xED\xB0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.why));
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
    }
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(WideFromUtf8("a\xFF" "b"), std::wstring(L"a\uFFFDb"));
    EXPECT_EQ(WideFromUtf8("\xC3"), std::wstring(L"\uFFFD"));  // cut inside a sequence
}

}  // namespace
