#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvane::fast_png {

namespace {

// The filters, undone in place. `previous` is the row above, unfiltered
// (zeros above the first row). Sub, Average and Paeth depend on the pixel
// before, so their loops run over pixels with the step known at compile time.
void UnfilterUp(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

template <std::size_t Step>
void UnfilterSub(std::uint8_t* row, std::size_t bytes) {
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - Step]);
}

template <std::size_t Step>
void UnfilterAverage(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    const std::size_t head = std::min(Step, bytes);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Step] + previous[i]) >> 1));
}

inline std::uint8_t PaethPredictor(int left, int above, int aboveLeft) {
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

template <std::size_t Step>
void UnfilterPaeth(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    const std::size_t head = std::min(Step, bytes);
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
    for (std::size_t i = Step; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(row[i - Step], previous[i], previous[i - Step]));
}

#if defined(__SSE2__)
// Sub, Average and Paeth a pixel at a time, its Step bytes side by side in
// 16-bit lanes: the chain from each pixel to the next is one pixel long,
// not one byte. Rows of 8 bits or more a sample, so `bytes` is a multiple
// of Step. The same bytes as the loops above.
//
// A pixel is loaded as 4 or 8 bytes, up to kPixelSlack past the row (the
// buffers hold that much more), and each pixel's raw bytes are loaded
// before the pixel ahead of it is stored: a load overlapping a store still
// in flight would wait for it.
template <std::size_t Step>
inline __m128i LoadPixel(const std::uint8_t* bytes) {
    __m128i pixel;
    if constexpr (Step <= 4) {
        std::int32_t word;
        std::memcpy(&word, bytes, 4);
        pixel = _mm_cvtsi32_si128(word);
    } else {
        pixel = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    }
    return _mm_unpacklo_epi8(pixel, _mm_setzero_si128());
}

template <std::size_t Step>
inline void StorePixel(std::uint8_t* bytes, __m128i pixel) {
    const __m128i packed = _mm_packus_epi16(pixel, pixel);
    if constexpr (Step == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), packed);
        return;
    }
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if constexpr (Step == 6) {
        const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
        std::memcpy(bytes, &low, 4);
        std::memcpy(bytes + 4, &high, 2);
    } else if constexpr (Step == 3) {
        std::memcpy(bytes, &low, 2);
        bytes[2] = static_cast<std::uint8_t>(low >> 16);
    } else {
        std::memcpy(bytes, &low, Step);
    }
}

// Each lane's low byte: the sum of two bytes, wrapped as the filters wrap it.
inline __m128i LowBytes(__m128i lanes) { return _mm_and_si128(lanes, _mm_set1_epi16(0xFF)); }

inline __m128i Abs16(__m128i lanes) { return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes)); }

inline __m128i Choose(__m128i mask, __m128i ifSet, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

template <std::size_t Step>
void UnfilterSubPixels(std::uint8_t* row, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        left = LowBytes(_mm_add_epi16(raw, left));
        StorePixel<Step>(row + i, left);
        raw = next;
    }
}

template <std::size_t Step>
void UnfilterAveragePixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, LoadPixel<Step>(previous + i)), 1);
        left = LowBytes(_mm_add_epi16(raw, mean));
        StorePixel<Step>(row + i, left);
        raw = next;
    }
}

// PaethPredictor's choice lane by lane, ties going to the left, then above.
template <std::size_t Step>
void UnfilterPaethPixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict previous, std::size_t bytes) {
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128(), raw = LoadPixel<Step>(row);
    for (std::size_t i = 0; i < bytes; i += Step) {
        const __m128i next = LoadPixel<Step>(row + i + Step);
        const __m128i above = LoadPixel<Step>(previous + i);
        const __m128i aboveStep = _mm_sub_epi16(above, aboveLeft), leftStep = _mm_sub_epi16(left, aboveLeft);
        const __m128i toLeft = Abs16(aboveStep), toAbove = Abs16(leftStep);
        const __m128i toAboveLeft = Abs16(_mm_add_epi16(aboveStep, leftStep));
        const __m128i smallest = _mm_min_epi16(toAboveLeft, _mm_min_epi16(toLeft, toAbove));
        __m128i nearest = Choose(_mm_cmpeq_epi16(smallest, toAbove), above, aboveLeft);
        nearest = Choose(_mm_cmpeq_epi16(smallest, toLeft), left, nearest);
        left = LowBytes(_mm_add_epi16(raw, nearest));
        StorePixel<Step>(row + i, left);
        aboveLeft = above;
        raw = next;
    }
}
#endif

template <std::size_t Step>
void UnfilterWithStep(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes) {
#if defined(__SSE2__)
    constexpr bool kByPixel = Step > 1;
#endif
    switch (filter) {
    case 0:
        return;
    case 1:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterSubPixels<Step>(row, bytes);
#endif
        return UnfilterSub<Step>(row, bytes);
    case 2:
        return UnfilterUp(row, previous, bytes);
    case 3:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterAveragePixels<Step>(row, previous, bytes);
#endif
        return UnfilterAverage<Step>(row, previous, bytes);
    case 4:
#if defined(__SSE2__)
        if constexpr (kByPixel)
            return UnfilterPaethPixels<Step>(row, previous, bytes);
#endif
        return UnfilterPaeth<Step>(row, previous, bytes);
    default:
        throw FastPathFailure{};
    }
}

}  // namespace

// A pass's first row, whose row above is zeros: Up is then None, Paeth is
// Sub (the left pixel is nearest), and Average halves the left pixel alone.
void UnfilterFirstRow(int filter, std::uint8_t* row, std::size_t bytes, std::size_t step) {
    switch (filter) {
    case 1:
    case 4:
        for (std::size_t i = step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        return;
    case 3:
        for (std::size_t i = step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (row[i - step] >> 1));
        return;
    case 0:
    case 2:
        return;
    default:
        throw FastPathFailure{};
    }
}

void Unfilter(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes, std::size_t step) {
    switch (step) {
    case 1:
        return UnfilterWithStep<1>(filter, row, previous, bytes);
    case 2:
        return UnfilterWithStep<2>(filter, row, previous, bytes);
    case 3:
        return UnfilterWithStep<3>(filter, row, previous, bytes);
    case 4:
        return UnfilterWithStep<4>(filter, row, previous, bytes);
    case 6:
        return UnfilterWithStep<6>(filter, row, previous, bytes);
    default:
        return UnfilterWithStep<8>(filter, row, previous, bytes);
    }
}

namespace {

// Gray of 1, 2 or 4 bits scaled to 8 as libpng expands it; palette indices
// of 1, 2 or 4 bits looked up as they are.
void UnpackLowBits(const std::uint8_t* data, std::int32_t width, int bits, const std::array<Rgb, 256>* palette,
                   Rgb* out) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const unsigned scale = 255 / mask;
    for (std::int32_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % perByte + 1);
        const unsigned value = (data[x / perByte] >> shift) & mask;
        if (palette) {
            out[x] = (*palette)[value];
        } else {
            const auto gray = static_cast<std::uint8_t>(value * scale);
            out[x] = Rgb{gray, gray, gray};
        }
    }
}

// Samples of SampleBytes bytes, a 16-bit one cut to its high byte as
// libpng's png_set_strip_16 cuts it; palette indices only of 8 bits.
template <std::size_t SampleBytes>
void ConvertSamples(int colourType, const std::array<Rgb, 256>& palette, const std::uint8_t* data,
                    std::size_t pixels, Rgb* out) {
    constexpr std::size_t s = SampleBytes;
    switch (colourType) {
    case kRgb:
        if constexpr (s == 1) {
            std::memcpy(out, data, pixels * 3);
            return;
        }
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[3 * s * x], data[3 * s * x + s], data[3 * s * x + 2 * s]};
        return;
    case kRgba:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[4 * s * x], data[4 * s * x + s], data[4 * s * x + 2 * s]};
        return;
    case kGray:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[s * x], data[s * x], data[s * x]};
        return;
    case kGrayAlpha:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = Rgb{data[2 * s * x], data[2 * s * x], data[2 * s * x]};
        return;
    default:
        for (std::size_t x = 0; x < pixels; ++x)
            out[x] = palette[data[x]];
        return;
    }
}

}  // namespace

void ConvertRow(const PngLayout& layout, const std::array<Rgb, 256>& palette, const std::uint8_t* data,
                std::int32_t width, Rgb* out) {
    static_assert(sizeof(Rgb) == 3, "rows are converted straight into Rgb pixels");
    const auto pixels = static_cast<std::size_t>(width);
    if (layout.bitDepth < 8)
        return UnpackLowBits(data, width, layout.bitDepth, layout.colourType == kPalette ? &palette : nullptr, out);
    if (layout.bitDepth == 16)
        return ConvertSamples<2>(layout.colourType, palette, data, pixels, out);
    ConvertSamples<1>(layout.colourType, palette, data, pixels, out);
}

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
