#pragma once
// UTF-16 to UTF-8 for the driver's report lines and the probe's records,
// by the framework's one converter.

#include <string>

#include "WideText.h"

namespace e2e {

inline std::string Utf8(const std::wstring& text) { return Utf8FromWide(text); }

}  // namespace e2e
