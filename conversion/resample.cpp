#include "resample.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvane {

// How the source samples along one axis make up each target sample: target i
// takes source indices first[i] ... first[i] + count[i] - 1; every target's
// weights sum to `total`. Between a target's first and last source sample
// all weights are equal, so at most three are stored from offset[i]: the
// first, the one of every inner sample, the last (WeightOf gives each).
struct AxisWeights {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> count;
    std::vector<std::int32_t> offset;
    std::vector<std::uint32_t> weights;
    std::uint32_t total = 1;
};

namespace {

// With P = (S - 1) * U + last, the source's extent in parts (every sample U
// parts, the last `last`): target i covers [i * P, (i + 1) * P) and source j
// covers [j * U * D, (j + 1) * U * D), cut at P * D, all in units of 1/D
// parts; the weights are the overlaps. With U = last = 1, P = S.
AxisWeights AreaWeights(std::int32_t source, std::int32_t target, std::int32_t parts = 1, std::int32_t last = 1) {
    AxisWeights axis;
    const std::int64_t d = target, u = parts, p = (std::int64_t{source} - 1) * u + last;
    axis.total = static_cast<std::uint32_t>(p);
    for (std::int64_t i = 0; i < d; ++i) {
        const std::int64_t begin = i * p, end = (i + 1) * p;
        const std::int64_t firstSource = begin / (u * d), lastSource = (end - 1) / (u * d);
        axis.first.push_back(static_cast<std::int32_t>(firstSource));
        axis.count.push_back(static_cast<std::int32_t>(lastSource - firstSource + 1));
        axis.offset.push_back(static_cast<std::int32_t>(axis.weights.size()));
        const auto overlap = [&](std::int64_t j) {
            return static_cast<std::uint32_t>(std::min(end, (j + 1) * u * d) - std::max(begin, j * u * d));
        };
        axis.weights.push_back(overlap(firstSource));
        if (lastSource - firstSource > 1)
            axis.weights.push_back(overlap(firstSource + 1));
        if (lastSource > firstSource)
            axis.weights.push_back(overlap(lastSource));
    }
    return axis;
}

// Target centre i + 1/2 maps to source position (i + 1/2) * S / D - 1/2, held
// exactly as a numerator over 2D; the two neighbours share 2D by distance.
AxisWeights BilinearWeights(std::int32_t source, std::int32_t target) {
    AxisWeights axis;
    const std::int64_t s = source, d = target, denominator = 2 * d;
    axis.total = static_cast<std::uint32_t>(denominator);
    for (std::int64_t i = 0; i < d; ++i) {
        const std::int64_t numerator = (2 * i + 1) * s - d;
        axis.offset.push_back(static_cast<std::int32_t>(axis.weights.size()));
        if (numerator <= 0 || numerator >= (s - 1) * denominator) {
            axis.first.push_back(numerator <= 0 ? 0 : source - 1);
            axis.count.push_back(1);
            axis.weights.push_back(axis.total);
            continue;
        }
        const std::int64_t left = numerator / denominator, fraction = numerator % denominator;
        axis.first.push_back(static_cast<std::int32_t>(left));
        axis.count.push_back(2);
        axis.weights.push_back(static_cast<std::uint32_t>(denominator - fraction));
        axis.weights.push_back(static_cast<std::uint32_t>(fraction));
    }
    return axis;
}

// The weight of target i's k-th source sample.
std::uint32_t WeightOf(const AxisWeights& axis, std::size_t i, std::int32_t k) {
    const std::uint32_t* weight = axis.weights.data() + axis.offset[i];
    const std::int32_t last = axis.count[i] - 1;
    return k == 0 ? weight[0] : k == last ? weight[std::min(last, 2)] : weight[1];
}

AxisWeights WeightsFor(std::int32_t source, std::int32_t target, std::int32_t parts, std::int32_t last) {
    return target <= source ? AreaWeights(source, target, parts, last) : BilinearWeights(source, target);
}

// The plain sums of each channel over `count` contiguous pixels.
struct ChannelSums {
    std::uint32_t red = 0, green = 0, blue = 0;
};

#if defined(__SSE2__)
// Byte k of a 48-byte stretch of pixels is channel k % 3: the masks pick
// one channel out of each of its three 16-byte parts, and SAD against zero
// adds up the bytes kept.
struct ChannelMasks {
    __m128i part[3][3];  // [channel][part]
    ChannelMasks() {
        alignas(16) std::uint8_t bytes[16];
        for (int channel = 0; channel < 3; ++channel)
            for (int part = 0; part < 3; ++part) {
                for (int k = 0; k < 16; ++k)
                    bytes[k] = (16 * part + k) % 3 == channel ? 0xFF : 0;
                this->part[channel][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
            }
    }
};

ChannelSums SumRun(const Rgb* pixels, std::int32_t count) {
    static const ChannelMasks masks;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[3] = {zero, zero, zero};
    std::int32_t k = 0;
    for (; k + 16 <= count; k += 16, bytes += 48) {
        const __m128i parts[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32))};
        for (int channel = 0; channel < 3; ++channel)
            for (int part = 0; part < 3; ++part)
                sums[channel] = _mm_add_epi64(
                    sums[channel], _mm_sad_epu8(_mm_and_si128(parts[part], masks.part[channel][part]), zero));
    }
    if (k + 8 <= count) {  // 24 bytes: the first part, and half of the second
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 16));
        for (int channel = 0; channel < 3; ++channel)
            sums[channel] = _mm_add_epi64(
                _mm_add_epi64(sums[channel], _mm_sad_epu8(_mm_and_si128(first, masks.part[channel][0]), zero)),
                _mm_sad_epu8(_mm_and_si128(second, masks.part[channel][1]), zero));
        k += 8;
        bytes += 24;
    }
    std::uint32_t lanes[3];
    for (int channel = 0; channel < 3; ++channel)
        lanes[channel] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums[channel]) +
                                                    _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums[channel], sums[channel])));
    ChannelSums result{lanes[0], lanes[1], lanes[2]};
    for (; k < count; ++k, bytes += 3) {
        result.red += bytes[0];
        result.green += bytes[1];
        result.blue += bytes[2];
    }
    return result;
}
#else
ChannelSums SumRun(const Rgb* pixels, std::int32_t count) {
    ChannelSums result;
    for (std::int32_t k = 0; k < count; ++k) {
        result.red += pixels[k].red;
        result.green += pixels[k].green;
        result.blue += pixels[k].blue;
    }
    return result;
}
#endif

// One source row resampled along x, unnormalised: sums weighted by `columns`.
// Every weight between a target's first and last source sample is the same
// (a whole source sample's coverage), so those samples are summed plainly
// (SumRun: under 16.8 million of them, so 32 bits hold the sum) and
// weighted once. Sum is wide enough for total x 255.
template <typename Sum>
void ResampleRow(const Rgb* row, const AxisWeights& columns, Sum* sums) {
    const std::size_t width = columns.first.size();
    for (std::size_t i = 0; i < width; ++i, sums += 3) {
        const Rgb* pixel = row + columns.first[i];
        const std::uint32_t* weight = columns.weights.data() + columns.offset[i];
        const std::int32_t last = columns.count[i] - 1;
        Sum red = Sum{weight[0]} * pixel[0].red;
        Sum green = Sum{weight[0]} * pixel[0].green;
        Sum blue = Sum{weight[0]} * pixel[0].blue;
        if (last > 0) {
            const Sum lastWeight = weight[std::min(last, 2)];
            red += lastWeight * pixel[last].red;
            green += lastWeight * pixel[last].green;
            blue += lastWeight * pixel[last].blue;
        }
        if (last > 1) {
            const ChannelSums inner = SumRun(pixel + 1, last - 1);
            const Sum innerWeight = weight[1];
            red += innerWeight * inner.red;
            green += innerWeight * inner.green;
            blue += innerWeight * inner.blue;
        }
        sums[0] = red;
        sums[1] = green;
        sums[2] = blue;
    }
}

// Adds weight x a row's sums to a target row: 32-bit sums and weight make
// one widening multiply each.
template <typename Sum>
void AddWeighted(std::uint64_t* target, const Sum* sums, std::size_t values, std::uint32_t weight) {
    for (std::size_t v = 0; v < values; ++v)
        target[v] += static_cast<std::uint64_t>(weight) * sums[v];
}

std::uint8_t Normalise(std::uint64_t sum, std::uint64_t total) {
    return static_cast<std::uint8_t>((sum + total / 2) / total);
}

}  // namespace

// Row weights: while shrinking (area), the target rows a source row feeds
// follow from its position alone, so nothing is stored per source row; while
// enlarging (bilinear) there are fewer source rows than target rows, and each
// keeps the list of the targets it feeds.
struct ResampleAccumulator::RowWeights {
    bool area = true;
    std::int64_t sourceRows = 0, targetRows = 0;
    std::int64_t parts = 1, lastParts = 1;  // as AreaWeights' U and last
    std::vector<std::vector<std::pair<std::int32_t, std::uint32_t>>> bySource;  // enlarging only
    std::uint32_t total = 1;
};

namespace {
thread_local const RowColours* t_rowColours = nullptr;
}  // namespace

ScopedRowColours::ScopedRowColours(const RowColours* colours) : m_previous(t_rowColours) { t_rowColours = colours; }

ScopedRowColours::~ScopedRowColours() { t_rowColours = m_previous; }

ResampleAccumulator::ResampleAccumulator(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                                         std::int32_t height, PartialEdges edges)
    : m_colours(t_rowColours) {
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        throw std::invalid_argument("requested size is negative");
    if (edges.parts < 1 || edges.lastColumnParts < 1 || edges.lastColumnParts > edges.parts ||
        edges.lastRowParts < 1 || edges.lastRowParts > edges.parts || edges.parts > 64)
        throw std::invalid_argument("partial edges out of range");
    if (width == 0)
        width = sourceWidth;
    if (height == 0)
        height = sourceHeight;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_result = Picture(width, height);
    m_rows = std::make_unique<RowWeights>();
    if (m_result.IsEmpty() || sourceWidth == 0 || sourceHeight == 0)
        return;

    m_columns = std::make_unique<AxisWeights>(WeightsFor(sourceWidth, width, edges.parts, edges.lastColumnParts));
    RowWeights& rows = *m_rows;
    rows.sourceRows = sourceHeight;
    rows.targetRows = height;
    rows.area = height <= sourceHeight;
    if (rows.area) {
        rows.parts = edges.parts;
        rows.lastParts = edges.lastRowParts;
        rows.total = static_cast<std::uint32_t>((std::int64_t{sourceHeight} - 1) * rows.parts + rows.lastParts);
    } else {
        const AxisWeights bilinear = BilinearWeights(sourceHeight, height);
        rows.total = bilinear.total;
        rows.bySource.resize(static_cast<std::size_t>(sourceHeight));
        for (std::size_t i = 0; i < bilinear.first.size(); ++i)
            for (std::int32_t k = 0; k < bilinear.count[i]; ++k)
                rows.bySource[static_cast<std::size_t>(bilinear.first[i] + k)].push_back(
                    {static_cast<std::int32_t>(i), WeightOf(bilinear, i, k)});
    }
    m_total = std::uint64_t{m_columns->total} * rows.total;
    if (m_total > UINT64_MAX / 255)
        throw std::length_error("picture too large to resample");
    m_rowValues = static_cast<std::size_t>(width) * 3;
    m_accumulated.assign(m_rowValues * static_cast<std::size_t>(height), 0);
    if (m_columns->total <= UINT32_MAX / 255)
        m_rowSums32.resize(m_rowValues);
    else
        m_rowSums.resize(m_rowValues);
}

ResampleAccumulator::~ResampleAccumulator() = default;

void ResampleAccumulator::AddRow(std::int32_t y, const Rgb* pixels) {
    if (m_colours && m_columns && y >= 0 && y < m_sourceHeight) {
        m_converted.resize(static_cast<std::size_t>(m_sourceWidth));
        m_colours->Convert(pixels, m_converted.data(), m_converted.size());
        pixels = m_converted.data();
    }
    AddStoredRow(y, pixels);
}

void ResampleAccumulator::AddRows(std::int32_t y, std::int32_t count, const Rgb* pixels) {
    if (m_colours && m_columns && count > 0) {
        m_converted.resize(static_cast<std::size_t>(m_sourceWidth) * static_cast<std::size_t>(count));
        m_colours->Convert(pixels, m_converted.data(), m_converted.size());
        pixels = m_converted.data();
    }
    AddStoredRows(y, count, pixels);
}

void ResampleAccumulator::AddStoredRow(std::int32_t y, const Rgb* pixels) {
    if (!m_columns || y < 0 || y >= m_sourceHeight)
        return;
    // 32-bit sums along a row are much faster, and enough below 16.8 million columns.
    if (m_columns->total <= UINT32_MAX / 255) {
        ResampleRow<std::uint32_t>(pixels, *m_columns, m_rowSums32.data());
        AddToTargetRows(y, m_rowSums32.data());
    } else {
        ResampleRow<std::uint64_t>(pixels, *m_columns, m_rowSums.data());
        AddToTargetRows(y, m_rowSums.data());
    }
}

void ResampleAccumulator::AddStoredRows(std::int32_t y, std::int32_t count, const Rgb* pixels) {
    if (!m_columns)
        return;
    const auto width = static_cast<std::size_t>(m_sourceWidth);
    if (!m_rows->area || m_columns->total > UINT32_MAX / 255) {
        for (std::int32_t k = 0; k < count; ++k)
            AddStoredRow(y + k, pixels + static_cast<std::size_t>(k) * width);
        return;
    }
    // Target i covers [i * S, (i + 1) * S), source row y covers [y * D, (y + 1) * D):
    // a row inside one target has the weight D there, so its sums are added to
    // the run of that target, weighted once when the run ends.
    // A narrow source keeps the run as plain sums per source column,
    // weighted along x once at the run's end; a wide one, as target sums.
    const std::int64_t s = m_rows->sourceRows, d = m_rows->targetRows;
    const bool byColumn = m_sourceWidth <= kNarrowColumns;
    const std::size_t runValues = byColumn ? width * 3 : m_rowValues;
    m_runSums.assign(runValues, 0);
    std::int64_t runTarget = -1, target = -1, limit = 0;
    const auto endRun = [&] {
        if (runTarget < 0)
            return;
        std::uint64_t* cells = m_accumulated.data() + static_cast<std::size_t>(runTarget) * m_rowValues;
        if (byColumn)
            AddColumnSums(cells, m_runSums.data(), static_cast<std::uint32_t>(d));
        else
            AddWeighted(cells, m_runSums.data(), m_rowValues, static_cast<std::uint32_t>(d));
        std::fill(m_runSums.begin(), m_runSums.end(), 0);
        runTarget = -1;
    };
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t row = std::int64_t{y} + k;
        if (row < 0 || row >= m_sourceHeight)
            continue;
        const std::int64_t begin = row * d;
        if (target < 0) {
            target = begin / s;
            limit = (target + 1) * s;
        }
        while (begin >= limit) {
            ++target;
            limit += s;
        }
        const Rgb* pixelRow = pixels + static_cast<std::size_t>(k) * width;
        if (begin + d > limit) {
            AddStoredRow(static_cast<std::int32_t>(row), pixelRow);
            continue;
        }
        if (runTarget != target) {
            endRun();
            runTarget = target;
        }
        if (byColumn) {
            for (std::size_t x = 0; x < width; ++x) {
                m_runSums[3 * x] += pixelRow[x].red;
                m_runSums[3 * x + 1] += pixelRow[x].green;
                m_runSums[3 * x + 2] += pixelRow[x].blue;
            }
            continue;
        }
        ResampleRow<std::uint32_t>(pixelRow, *m_columns, m_rowSums32.data());
        for (std::size_t v = 0; v < m_rowValues; ++v)
            m_runSums[v] += m_rowSums32[v];
    }
    endRun();
}

// Column sums (three a source column) weighted along x, times `weight`,
// added to one target row.
void ResampleAccumulator::AddColumnSums(std::uint64_t* cells, const std::uint64_t* sums, std::uint32_t weight) {
    const AxisWeights& columns = *m_columns;
    for (std::size_t i = 0; i < columns.first.size(); ++i) {
        std::uint64_t red = 0, green = 0, blue = 0;
        for (std::int32_t k = 0; k < columns.count[i]; ++k) {
            const std::uint64_t w = WeightOf(columns, i, k);
            const std::uint64_t* column = sums + 3 * static_cast<std::size_t>(columns.first[i] + k);
            red += w * column[0];
            green += w * column[1];
            blue += w * column[2];
        }
        cells[3 * i] += weight * red;
        cells[3 * i + 1] += weight * green;
        cells[3 * i + 2] += weight * blue;
    }
}

template <typename Sum>
void ResampleAccumulator::AddToTargetRows(std::int32_t y, const Sum* sums) {
    const RowWeights& rows = *m_rows;
    auto add = [&](std::int64_t targetRow, std::uint32_t weight) {
        AddWeighted(m_accumulated.data() + static_cast<std::size_t>(targetRow) * m_rowValues, sums, m_rowValues,
                    weight);
    };
    if (!rows.area) {
        for (const auto& [targetRow, weight] : rows.bySource[static_cast<std::size_t>(y)])
            add(targetRow, weight);
        return;
    }
    // As AreaWeights: target i covers [i * P, (i + 1) * P), source row y
    // covers [y * U * D, (y + 1) * U * D), cut at P * D.
    const std::int64_t d = rows.targetRows, u = rows.parts, p = rows.total;
    const std::int64_t begin = y * u * d, end = std::min((y + 1) * u * d, p * d);
    for (std::int64_t i = begin / p; i <= (end - 1) / p; ++i)
        add(i, static_cast<std::uint32_t>(std::min(end, (i + 1) * p) - std::max(begin, i * p)));
}

Picture ResampleAccumulator::Finish() const {
    Picture result = m_result;
    if (m_accumulated.empty())
        return result;
    for (std::int32_t y = 0; y < result.Height(); ++y) {
        const std::uint64_t* sums = m_accumulated.data() + static_cast<std::size_t>(y) * m_rowValues;
        Rgb* row = result.Row(y);
        for (std::int32_t x = 0; x < result.Width(); ++x, sums += 3)
            row[x] = {Normalise(sums[0], m_total), Normalise(sums[1], m_total), Normalise(sums[2], m_total)};
    }
    return result;
}

Picture ResizePicture(RowSource& source, std::int32_t width, std::int32_t height, PartialEdges edges) {
    ResampleAccumulator accumulator(source.Width(), source.Height(), width, height, edges);
    if (!accumulator.TakesRows())
        return accumulator.Finish();
    std::vector<Rgb> row(static_cast<std::size_t>(source.Width()));
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        source.ReadRow(y, row.data());
        accumulator.AddRow(y, row.data());
    }
    return accumulator.Finish();
}

Picture ResizePicture(const Picture& source, std::int32_t width, std::int32_t height) {
    PictureRowSource rows(source);
    return ResizePicture(rows, width, height);
}

}  // namespace zelvane
