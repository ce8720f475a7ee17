#pragma once
// A picture's embedded ICC profile turned into a conversion of its rows to
// sRGB, with Little CMS: relative colorimetric intent with black point
// compensation, what a viewer shows by default (a matrix profile such as
// Adobe RGB has no perceptual tables, so perceptual would give the same).
//
// A profile comes from a stranger: it is held only up to kMaxColourProfileBytes,
// never used for a size, and one that is damaged, neither RGB nor grey, or
// that Little CMS refuses is ignored, the picture keeping its stored values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resample.h"

namespace zelvane {

// Larger profiles are ignored unread: real ones are a few kilobytes, a
// printer's tables a megabyte or two.
constexpr std::size_t kMaxColourProfileBytes = std::size_t{4} << 20;

// The conversion of 8-bit RGB rows in `profile`'s colours to 8-bit sRGB.
// Null, with `problem` saying why, when the profile cannot be used. A grey
// profile converts the rows of a `greyPicture` (red, green and blue alike,
// as the readers expand grey) by their grey; for any other picture it is
// not used and says no problem, the stored values kept.
std::unique_ptr<RowColours> SrgbConversion(const std::vector<std::uint8_t>& profile, std::string& problem,
                                           bool greyPicture = false);

// The warning written to stderr for an ignored profile:
// "warning: colour profile ignored (PROBLEM); the stored colours are kept".
std::string IgnoredProfileWarning(const std::string& problem);

}  // namespace zelvane
