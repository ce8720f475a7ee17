/*
 * Turns rows that arrive in file order into either rows on request or a resized picture, and reads
 * the bytes beneath them through a block. Decode and DecodeResized both start in TakeMemory, which
 * charges the budget before the row buffers are allocated. After that the format's ReadStoredRow
 * moves the input on by one row per call. Nothing here rewinds the input, so a reader serves one
 * of the two decodings, once, and ReadRow needs Decode first.
 */
#include "stored_rows_reader.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

#include "resample.h"

namespace zelvane {

StoredRowsReader::StoredRowsReader(std::int32_t width, std::int32_t height, bool bottomUp,
                                   const DecodeLimits& limits, std::uint64_t rowBytes, std::string what)
    : m_width(width),
      m_height(height),
      m_bottomUp(bottomUp),
      m_budget(limits.Budget()),
      m_rowBytes(rowBytes + static_cast<std::uint64_t>(width) * sizeof(Rgb)),
      m_what(std::move(what)) {}

void StoredRowsReader::TakeMemory(bool wholePicture) {
    const std::uint64_t picture =
        wholePicture ? static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height) * sizeof(Rgb) : 0;
    // Sizes are charged in 64 bits before the casts to size_t below; a whole 6000x4000 picture
    // adds 72,000,000 bytes at 3 a pixel.
    m_grant = m_budget.Take(m_rowBytes + picture, m_what);
    try {
        PrepareRows();
        m_row.resize(static_cast<std::size_t>(m_width));
        if (wholePicture)
            m_whole = Picture(m_width, m_height);
    } catch (const std::bad_alloc&) {
        throw ConversionError("cannot decode (out of memory)");
    } catch (const std::length_error&) {
        throw ConversionError("picture too large (" + std::to_string(m_width) + "x" + std::to_string(m_height) +
                              " is more than this build can hold)");
    }
}

RowSource& StoredRowsReader::Decode(std::int32_t, std::int32_t) {
    TakeMemory(m_bottomUp);
    // The first stored row is the bottom one, so row 0 is known only after the whole file is read;
    // bad data therefore throws here, not in ReadRow.
    if (m_bottomUp)
        for (std::int32_t stored = 0; stored < m_height; ++stored)
            ReadStoredRow(m_whole.Row(m_height - 1 - stored));
    return *this;
}

void StoredRowsReader::ReadRow(std::int32_t y, Rgb* pixels) {
    if (!m_whole.IsEmpty()) {
        std::copy(m_whole.Row(y), m_whole.Row(y) + m_width, pixels);
        return;
    }
    // Top-down rows come straight from the input, so a row can be neither skipped nor repeated.
    if (y != m_nextRow)
        throw ConversionError("cannot decode (row " + std::to_string(y) + " asked for out of order)");
    ReadStoredRow(pixels);
    ++m_nextRow;
}

Picture StoredRowsReader::DecodeResized(std::int32_t width, std::int32_t height) {
    if (width == 0)
        width = m_width;
    if (height == 0)
        height = m_height;
    TakeMemory(false);
    ResampleAccumulator accumulator(m_width, m_height, width, height);
    for (std::int32_t stored = 0; stored < m_height; ++stored) {
        ReadStoredRow(m_row.data());
        // With a height of 4, a bottom-up file's stored rows 0, 1, 2, 3 are added as rows 3, 2, 1,
        // 0.
        accumulator.AddRow(m_bottomUp ? m_height - 1 - stored : stored, m_row.data());
    }
    m_grant.Release();
    return accumulator.Finish();
}

// Call only when m_at equals m_end, since unread bytes would be overwritten.
bool BufferedInput::Fill() {
    constexpr std::size_t kBlockBytes = 64 * 1024;
    if (m_block.empty())
        m_block.resize(kBlockBytes);
    m_at = 0;
    m_end = m_input.Read(m_block.data(), m_block.size());
    return m_end > 0;
}

// With 100 bytes left in the block, a request for 70,000 copies those first, then reads the other
// 69,900 directly.
std::size_t BufferedInput::Read(std::uint8_t* to, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
        if (m_at == m_end) {
            // A long span goes straight from the input, not through the block.
            if (bytes - done >= 64 * 1024) {
                const std::size_t n = m_input.Read(to + done, bytes - done);
                if (n == 0)
                    break;
                done += n;
                continue;
            }
            if (!Fill())
                break;
        }
        const std::size_t n = std::min(bytes - done, m_end - m_at);
        std::copy_n(m_block.data() + m_at, n, to + done);
        m_at += n;
        done += n;
    }
    m_consumed += done;
    return done;
}

void CheckClaimedSize(std::uint64_t width, std::uint64_t height, std::int64_t maxPixels) {
    // The sides are tested first, which keeps their product below 2^62.
    if (width > INT32_MAX || height > INT32_MAX || width * height > static_cast<std::uint64_t>(maxPixels))
        throw ConversionError("picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                              " is more than " + std::to_string(maxPixels) + " pixels)");
}

void RefuseCutPicture(std::int64_t width, std::int64_t height) {
    throw ConversionError("cannot decode (the file is too short for a " + std::to_string(width) + "x" +
                          std::to_string(height) + " picture)");
}

}  // namespace zelvane
