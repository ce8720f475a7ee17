// The fast PNG path. It is strict where libpng is lenient, never the other
// way round: whatever it is unsure of goes to libpng, so the two always
// agree on the rows and on the refusal.
//
// Taken at open: the signature, an IHDR of a kind listed in
// png_fast_reader.h within the libpng reader's size limits (the pixel limit a side),
// and up to the first IDAT only PLTE (palette pictures, once, 1 to 2^depth
// entries) and ancillary chunks. Those are skipped as libpng skips them, a
// bad CRC included (libpng only warns), APNG's acTL and fcTL among them (the
// default image is the IDAT); the first eXIf gives the orientation, as the
// libpng reader reads it. A file with an iCCP has its colour chunks judged
// by libpng's own header reading (ReadPngColourProfile), which stops at the
// image data: the profile taken or refused, and the warning, are libpng's
// whatever the chunks' order, damage or number, and the rows stay the fast
// path's. Any other critical chunk, a PLTE in any other
// picture or anything cut short leaves the file to libpng. So does a zlib
// header with a window smaller than 32 KiB: zlib refuses distances beyond
// such a window, and ISA-L's inflate does not look at it.
//
// Refused here in libpng's words, so that the file is decoded once: a bad
// CRC in an IDAT or a chunk after it, a wrong Adler-32, a file cut after
// its image data. Handed to libpng at row time: an inflate error, image
// data cut short or followed by a chunk other than IDAT, a filter type
// beyond Paeth, and, after the last row, any deflate output left over or
// bytes left in the last IDAT.
//
// The inflate is ISA-L's where its x86-64 assembly is (Linux), zlib's
// elsewhere (32-bit Windows, where ISA-L's portable C is slower than zlib,
// and WebAssembly).
//
// Its parts: png_fast_chunks.* reads the chunks up to the image data,
// png_fast_image_data.* the IDAT chunks and their inflate to IEND,
// png_fast_row_batches.* inflates the rows a batch at a time (on a second
// thread for a large picture), png_fast_rows.* unfilters them and makes
// them pixels. Here, the reader: rows to the resampler, Adam7's passes, and
// the hand-over to libpng.
#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>


#include "adam7.h"
#include "exif_orientation.h"
#include "memory_budget.h"
#include "format_readers.h"
#include "png_fast_chunks.h"
#include "png_fast_image_data.h"
#include "png_fast_row_batches.h"
#include "png_fast_rows.h"
#include "resample.h"

namespace zelvane {

namespace {

using namespace fast_png;

// Narrow rows unfiltered before they go to the resampler together.
constexpr std::size_t kRowBatchBytes = 256 * 1024;

// Below this much filtered data a second thread costs more than it saves.
constexpr std::size_t kThreadedBytes = 4 * 1024 * 1024;

bool FastPathDisabled() {
    const char* setting = std::getenv("ZELVANE_PNG_FAST_PATH");
    return setting && std::strcmp(setting, "0") == 0;
}

class FastPngReader final : public PictureReader, public RowSource {
public:
    FastPngReader(std::unique_ptr<InputStream> input, ImageDataStart start, StoredProfile profile,
                  const DecodeLimits& limits)
        : m_limits(limits),
          m_layout(start.layout),
          m_palette(start.palette),
          m_orientation(start.orientation.value_or(Orientation::Normal)),
          m_profile(std::move(profile)),
          m_data(std::move(input), start),
          m_batches(m_data) {}

    std::int32_t SourceWidth() const override { return m_layout.width; }
    std::int32_t SourceHeight() const override { return m_layout.height; }
    std::int32_t Width() const override { return m_layout.width; }
    std::int32_t Height() const override { return m_layout.height; }
    Orientation StoredOrientation() const override { return m_orientation; }
    StoredProfile ColourProfile() const override { return m_profile; }

    // Interlaced rows in order need the whole picture, as libpng holds it.
    RowSource& Decode(std::int32_t, std::int32_t) override {
        if (m_layout.interlaced)
            return HandToLibpng(0);
        ReserveRows(m_layout.RowBytes(m_layout.width), 0);
        m_batches.Start({{m_layout.RowBytes(m_layout.width) + 1, m_layout.height}}, false);
        StartPass(m_layout.width, m_layout.height);
        return *this;
    }

    void ReadRow(std::int32_t y, Rgb* pixels) override {
        if (m_libpngRows)
            return m_libpngRows->ReadRow(y, pixels);
        try {
            ConvertRow(m_layout, m_palette, NextRow(), m_layout.width, pixels);
            if (y == m_layout.height - 1)
                m_batches.Finish();
        } catch (const FastPathFailure&) {
            HandToLibpng(y).ReadRow(y, pixels);
        }
    }

    Picture DecodeResized(std::int32_t width, std::int32_t height) override {
        if (!m_layout.interlaced)
            return DecodeRows(width, height);
        try {
            return DecodeAdam7(width, height);
        } catch (const FastPathFailure&) {
            return HandedToLibpng().DecodeResized(width, height);
        }
    }

private:
    // Not on Windows: there each hand-over of a batch costs about 0.3 ms of
    // processor time in the thread library's waits (under Wine), 0.8 s for
    // a picture of one-pixel rows at the pixel limit, while a photo gains
    // under 5 % of its time.
    bool Threaded(const std::vector<Segment>& segments) const {
#if defined(_WIN32)
        static_cast<void>(segments);
        return false;
#endif
        std::size_t bytes = 0;
        for (const Segment& segment : segments)
            bytes += segment.stride * static_cast<std::size_t>(segment.rows);
        return bytes >= kThreadedBytes;
    }

    // Rows go to the accumulator as they are unfiltered: a wide row of 8-bit
    // RGB straight from the inflate buffer, narrow rows a batch at a time
    // (a picture of one-pixel rows is then as fast as its inflate). After a
    // failure libpng's rows follow on.
    Picture DecodeRows(std::int32_t width, std::int32_t height) {
        ResampleAccumulator accumulator(m_layout.width, m_layout.height, width, height);
        if (!accumulator.TakesRows())
            return accumulator.Finish();
        const bool storedAsRgb = m_layout.colourType == kRgb && m_layout.bitDepth == 8;
        const auto rowPixels = static_cast<std::size_t>(m_layout.width);
        const auto batchRows = static_cast<std::int32_t>(std::clamp<std::size_t>(
            kRowBatchBytes / (rowPixels * sizeof(Rgb)), 1, static_cast<std::size_t>(m_layout.height)));
        const bool straight = storedAsRgb && batchRows == 1;
        ReserveRows(m_layout.RowBytes(m_layout.width), straight ? 0 : 1);
        std::vector<Rgb> row(straight ? 0 : rowPixels * static_cast<std::size_t>(batchRows));
        const std::vector<Segment> segments = {{m_layout.RowBytes(m_layout.width) + 1, m_layout.height}};
        m_batches.Start(segments, Threaded(segments));
        StartPass(m_layout.width, m_layout.height);
        std::int32_t y = 0, pending = 0;
        try {
            while (y < m_layout.height) {
                if (straight) {
                    accumulator.AddRow(y, reinterpret_cast<const Rgb*>(NextRow()));
                    ++y;
                    continue;
                }
                std::size_t done = 0;
                try {
                    NextRows(static_cast<std::size_t>(batchRows - pending),
                             row.data() + static_cast<std::size_t>(pending) * rowPixels, done);
                } catch (const FastPathFailure&) {
                    y += static_cast<std::int32_t>(done);
                    pending += static_cast<std::int32_t>(done);
                    throw;
                }
                y += static_cast<std::int32_t>(done);
                pending += static_cast<std::int32_t>(done);
                if (pending == batchRows || y == m_layout.height) {
                    accumulator.AddRows(y - pending, pending, row.data());
                    pending = 0;
                }
            }
            m_batches.Finish();
        } catch (const FastPathFailure&) {
            // The rows unfiltered before the failure are the file's own.
            if (pending > 0)
                accumulator.AddRows(y - pending, pending, row.data());
            RowSource& rows = HandToLibpng(y);
            row.resize(static_cast<std::size_t>(m_layout.width));
            for (; y < m_layout.height; ++y) {
                rows.ReadRow(y, row.data());
                accumulator.AddRow(y, row.data());
            }
        }
        return accumulator.Finish();
    }

    // Each pass's pixels go into a black full-width row, which the
    // accumulator takes as that pass's share of the source row.
    Picture DecodeAdam7(std::int32_t width, std::int32_t height) {
        ResampleAccumulator accumulator(m_layout.width, m_layout.height, width, height);
        ReserveRows(m_layout.RowBytes(m_layout.width), 2);
        std::vector<Rgb> row(static_cast<std::size_t>(m_layout.width));
        std::vector<Rgb> passPixels(row.size());
        std::vector<Segment> segments;
        for (const Adam7Pass& pass : kAdam7Passes) {
            const std::int32_t passWidth = Adam7PassSide(m_layout.width, pass.x0, pass.dx);
            const std::int32_t passHeight = Adam7PassSide(m_layout.height, pass.y0, pass.dy);
            if (passWidth > 0 && passHeight > 0)
                segments.push_back({m_layout.RowBytes(passWidth) + 1, passHeight});
        }
        m_batches.Start(segments, Threaded(segments));
        for (const Adam7Pass& pass : kAdam7Passes) {
            const std::int32_t passWidth = Adam7PassSide(m_layout.width, pass.x0, pass.dx);
            const std::int32_t passHeight = Adam7PassSide(m_layout.height, pass.y0, pass.dy);
            if (passWidth == 0 || passHeight == 0)
                continue;
            StartPass(passWidth, passHeight);
            for (std::int32_t r = 0; r < passHeight; ++r) {
                ConvertRow(m_layout, m_palette, NextRow(), passWidth, passPixels.data());
                for (std::int32_t i = 0; i < passWidth; ++i)
                    row[static_cast<std::size_t>(pass.x0 + i * pass.dx)] = passPixels[static_cast<std::size_t>(i)];
                accumulator.AddRow(pass.y0 + r * pass.dy, row.data());
                for (std::int32_t i = 0; i < passWidth; ++i)
                    row[static_cast<std::size_t>(pass.x0 + i * pass.dx)] = Rgb{};
            }
        }
        m_batches.Finish();
        return accumulator.Finish();
    }

    // Rows that outgrow the inflate window are held from the run's memory
    // budget, as a batch of such files would otherwise need them all at
    // once: the inflate buffer, the row above (untouched in a picture of one
    // row) and `pixelRows` rows of pixels.
    void ReserveRows(std::size_t rowBytes, std::uint64_t pixelRows) {
        if (rowBytes + 1 <= kOutputWindow)
            return;
        const std::uint64_t rowAbove = m_layout.height > 1 ? rowBytes + kPixelSlack : 0;
        const std::uint64_t bytes = rowBytes + 1 + kPixelSlack + rowAbove +
                                    pixelRows * static_cast<std::uint64_t>(m_layout.width) * sizeof(Rgb);
        m_grant = m_limits.Budget().Take(bytes, "a " + std::to_string(m_layout.width) + "x" +
                                                    std::to_string(m_layout.height) + " PNG");
    }

    // A pass starts with a new batch; its first row needs no row above
    // (UnfilterFirstRow), so a pass of one row holds none: a row of the
    // pixel limit is then one buffer, which a 32-bit process finds room for.
    void StartPass(std::int32_t passWidth, std::int32_t passHeight) {
        ReleaseBatch();
        m_rowBytes = m_layout.RowBytes(passWidth);
        m_stride = m_rowBytes + 1;
        m_previous.reset();
        m_previousRow = nullptr;
        if (passHeight < 2)
            return;
        m_previous.reset(static_cast<std::uint8_t*>(std::malloc(m_rowBytes + kPixelSlack)));
        if (!m_previous)
            throw std::bad_alloc();
    }

    void ReleaseBatch() {
        if (!m_batch)
            return;
        m_batch = nullptr;
        m_batchRows = m_nextRow = 0;
        m_batches.Release();
    }

    // Unfiltered rows of the current batch, up to `most`, converted to
    // pixels a row of the picture's width apart: narrow rows go in one
    // loop, their state kept in locals. `done` counts the rows converted,
    // also when a filter type beyond Paeth throws FastPathFailure.
    void NextRows(std::size_t most, Rgb* out, std::size_t& done) {
        EnsureBatch();
        const std::size_t count = std::min(most, m_batchRows - m_nextRow);
        const std::size_t stride = m_stride, rowBytes = m_rowBytes, step = m_layout.FilterStep();
        const auto width = static_cast<std::size_t>(m_layout.width);
        const bool onePixelRgb = m_layout.colourType == kRgb && m_layout.bitDepth == 8 && width == 1;
        std::uint8_t* filtered = m_batch + m_nextRow * stride;
        const std::uint8_t* previous = m_previousRow;
        std::size_t r = 0;
        try {
            for (; r < count; ++r, filtered += stride) {
                std::uint8_t* row = filtered + 1;
                if (!previous)
                    UnfilterFirstRow(filtered[0], row, rowBytes, step);
                else if (filtered[0] != 0)
                    Unfilter(filtered[0], row, previous, rowBytes, step);
                previous = row;
                if (onePixelRgb)
                    out[r] = Rgb{row[0], row[1], row[2]};
                else
                    ConvertRow(m_layout, m_palette, row, m_layout.width, out + r * width);
            }
        } catch (const FastPathFailure&) {
            done = r;
            m_previousRow = previous;
            m_nextRow += r;
            throw;
        }
        done = count;
        m_previousRow = previous;
        m_nextRow += count;
    }

    // The current batch, or the next once its rows are all taken.
    void EnsureBatch() {
        if (m_batch && m_nextRow == m_batchRows) {
            // The row above outlives its batch, which the inflater may refill.
            std::memcpy(m_previous.get(), m_previousRow, m_rowBytes);
            m_previousRow = m_previous.get();
            ReleaseBatch();
        }
        if (!m_batch) {
            const auto [first, rows] = m_batches.Next();
            m_batch = first;
            m_batchRows = rows;
            m_nextRow = 0;
        }
    }

    // The next row of the pass, unfiltered in its batch.
    const std::uint8_t* NextRow() {
        EnsureBatch();
        std::uint8_t* filtered = m_batch + m_nextRow * m_stride;
        std::uint8_t* row = filtered + 1;
        if (!m_previousRow)
            UnfilterFirstRow(filtered[0], row, m_rowBytes, m_layout.FilterStep());
        else if (filtered[0] != 0)
            Unfilter(filtered[0], row, m_previousRow, m_rowBytes, m_layout.FilterStep());
        m_previousRow = row;
        ++m_nextRow;
        return row;
    }

    // The libpng reader on the same input from its first byte.
    PictureReader& HandedToLibpng() {
        m_batches.Stop();
        m_libpng = OpenPngPicture(m_data.TakeInput(), m_limits);
        return *m_libpng;
    }

    // libpng's rows from `rowsGiven` on, the ones before read and dropped:
    // they are the ones already given out.
    RowSource& HandToLibpng(std::int32_t rowsGiven) {
        RowSource& rows = HandedToLibpng().Decode(m_layout.width, m_layout.height);
        std::vector<Rgb> dropped(static_cast<std::size_t>(m_layout.width));
        for (std::int32_t y = 0; y < rowsGiven; ++y)
            rows.ReadRow(y, dropped.data());
        m_libpngRows = &rows;
        return rows;
    }

    DecodeLimits m_limits;
    // Before the buffers it covers, so it is given back after they are freed.
    MemoryBudget::Grant m_grant;
    PngLayout m_layout;
    std::array<Rgb, 256> m_palette;
    Orientation m_orientation;
    StoredProfile m_profile;  // libpng's verdict on the colour chunks
    ImageData m_data;
    RowBatches m_batches;

    std::size_t m_rowBytes = 0, m_stride = 0;
    std::uint8_t* m_batch = nullptr;  // the batch being unfiltered, in place
    std::size_t m_batchRows = 0, m_nextRow = 0;
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> m_previous;
    const std::uint8_t* m_previousRow = nullptr;

    std::unique_ptr<PictureReader> m_libpng;
    RowSource* m_libpngRows = nullptr;
};

}  // namespace

// libpng's verdict on the colour chunks, from a second reading of the
// chunks before the image data; the input is left at its start. Nullopt when
// libpng refuses the file, whose reader then says why.
std::optional<StoredProfile> LibpngColourProfile(InputStream& input, const DecodeLimits& limits) {
    input.Rewind();
    std::optional<StoredProfile> profile;
    try {
        profile = ReadPngColourProfile(input, limits);
    } catch (const ConversionError&) {
    }
    input.Rewind();
    return profile;
}

std::unique_ptr<PictureReader> OpenFastPngPicture(std::unique_ptr<InputStream>& input, const DecodeLimits& limits) {
    if (FastPathDisabled())
        return nullptr;
    CheckPngHeaderSize(*input, limits.maxPixels);
    std::optional<ImageDataStart> start = ReadToImageData(*input, limits.maxPixels);
    std::optional<StoredProfile> profile = StoredProfile{};
    if (start && start->profileChunk) {
        profile = LibpngColourProfile(*input, limits);
        if (profile)
            start = ReadToImageData(*input, limits.maxPixels);
    }
    if (!start || !profile) {
        input->Rewind();
        return nullptr;
    }
    return std::make_unique<FastPngReader>(std::move(input), std::move(*start), std::move(*profile), limits);
}

}  // namespace zelvane

#endif  // ZELVANE_PNG_FAST_PATH
