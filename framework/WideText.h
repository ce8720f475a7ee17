#pragma once
// UTF-16 from the Windows API to the UTF-8 the platform-free code uses, and
// back: the one converter of every program and test. A file name on Windows may hold an unpaired surrogate, which no UTF-8
// can carry; such a unit travels as its own three-byte sequence (the
// "WTF-8" convention) so that converting back gives the very same name.

#include <string>

// Never fails: pairs become four-byte sequences, lone surrogates three-byte ones.
std::string Utf8FromWide(const std::wstring& text);

// The inverse of Utf8FromWide. Bytes that are not UTF-8 (nor a surrogate
// written as above) each become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

