#pragma once
// The resized copy of a picture: area averaging with exact fractional coverage
// where a dimension shrinks, bilinear interpolation where it grows. Integer
// arithmetic throughout, so every build gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture.h"

namespace zelvane {

struct AxisWeights;

// A source whose last column and last row may stand for only part of a
// sample: every sample is `parts` parts of the picture, the last column
// lastColumnParts of them and the last row lastRowParts (a JPEG decoded at
// n/8 covers W x n / 8 samples, its last one padded). Shrinking weighs each
// source sample by the picture it stands for; enlarging ignores this.
struct PartialEdges {
    std::int32_t parts = 1;
    std::int32_t lastColumnParts = 1;
    std::int32_t lastRowParts = 1;
};

// What turns a source's stored colours into the ones the copy is made of
// (decoding/colour_profile.h: an embedded profile to sRGB). Pixel by pixel,
// and black stays black, so rows in parts (interlaced passes) convert as
// whole rows would.
class RowColours {
public:
    virtual ~RowColours() = default;
    virtual void Convert(const Rgb* from, Rgb* to, std::size_t count) const = 0;
};

// While one lives, on its thread, every ResampleAccumulator made (and so
// every ResizePicture) converts the rows added to it with `colours` before
// weighing them: how a picture's profile reaches the readers' own row loops
// without each reader carrying it. Null converts nothing.
class ScopedRowColours {
public:
    explicit ScopedRowColours(const RowColours* colours);
    ~ScopedRowColours();
    ScopedRowColours(const ScopedRowColours&) = delete;
    ScopedRowColours& operator=(const ScopedRowColours&) = delete;

private:
    const RowColours* m_previous;
};

// The resized copy built from a source's pixels given in any order: every
// source pixel adds its share of its colour to the output cells it covers,
// so memory is the output's, whatever the source's size, and rows may come
// bottom-up, interlaced or in passes. A requested width or height of 0
// keeps the source's size in that dimension. Throws std::invalid_argument
// for a negative size or edges out of 1 <= last <= parts <= 64, and
// std::length_error for an unaddressable result.
class ResampleAccumulator {
public:
    ResampleAccumulator(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                        std::int32_t height, PartialEdges edges = {});
    ~ResampleAccumulator();
    ResampleAccumulator(const ResampleAccumulator&) = delete;
    ResampleAccumulator& operator=(const ResampleAccumulator&) = delete;

    // Adds source row y, sourceWidth pixels. Black pixels add nothing, so a
    // row may also be added in parts, each with the other pixels black (an
    // interlaced pass); in all, every pixel is to be added once. A row
    // outside the source is ignored.
    void AddRow(std::int32_t y, const Rgb* pixels);

    // Adds `count` source rows from y on, stored one after another at
    // `pixels`: what AddRow gives for each, but while shrinking the rows that
    // lie within one target row are summed before they are weighted, which
    // keeps pictures of many narrow rows fast.
    void AddRows(std::int32_t y, std::int32_t count, const Rgb* pixels);

    // False when the copy or the source is empty: rows would add nothing.
    bool TakesRows() const { return m_columns != nullptr; }

    // The copy from what has been added so far.
    Picture Finish() const;

private:
    struct RowWeights;
    void AddStoredRow(std::int32_t y, const Rgb* pixels);
    void AddStoredRows(std::int32_t y, std::int32_t count, const Rgb* pixels);
    // The rows' colours as the scope made at construction says; null: as stored.
    const RowColours* m_colours = nullptr;
    std::vector<Rgb> m_converted;
    template <typename Sum>
    void AddToTargetRows(std::int32_t y, const Sum* sums);
    void AddColumnSums(std::uint64_t* cells, const std::uint64_t* sums, std::uint32_t weight);
    // AddRows sums a run of rows per source column up to this width.
    static constexpr std::int32_t kNarrowColumns = 64;
    std::int32_t m_sourceWidth = 0, m_sourceHeight = 0;
    Picture m_result;
    std::unique_ptr<AxisWeights> m_columns;
    std::unique_ptr<RowWeights> m_rows;
    std::uint64_t m_total = 1;
    std::size_t m_rowValues = 0;
    std::vector<std::uint64_t> m_accumulated;
    std::vector<std::uint64_t> m_rowSums;    // one source row along x, when 32 bits are too few
    std::vector<std::uint32_t> m_rowSums32;  // the same, mostly
    std::vector<std::uint64_t> m_runSums;    // AddRows: the rows within one target row
};

// A requested width or height of 0 keeps the source's size in that
// dimension. Reads every source row once, in order, and keeps no full-size
// copy. Throws std::invalid_argument for a negative size, std::length_error
// for an unaddressable result, and whatever the source throws.
Picture ResizePicture(RowSource& source, std::int32_t width, std::int32_t height, PartialEdges edges = {});
Picture ResizePicture(const Picture& source, std::int32_t width, std::int32_t height);

}  // namespace zelvane
