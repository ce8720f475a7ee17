#pragma once
// The fast PNG path's filtered rows made pixels: the filters undone (with
// SSE2 where the compiler has it, and WebAssembly's SIMD through it) and the
// samples turned into 8-bit RGB as the libpng reader turns them.
#ifdef ZELVANE_PNG_FAST_PATH

#include <array>
#include <cstddef>
#include <cstdint>

#include "png_fast_chunks.h"
#include "resample.h"

namespace zelvane::fast_png {

void UnfilterFirstRow(int filter, std::uint8_t* row, std::size_t bytes, std::size_t step);
void Unfilter(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes, std::size_t step);
void ConvertRow(const PngLayout& layout, const std::array<Rgb, 256>& palette, const std::uint8_t* data,
                std::int32_t width, Rgb* out);

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
