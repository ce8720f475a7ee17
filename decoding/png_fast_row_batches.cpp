#ifdef ZELVANE_PNG_FAST_PATH

#include "png_fast_row_batches.h"

#include <algorithm>
#include <system_error>

namespace zelvane::fast_png {

void RowBatches::Start(std::vector<Segment> segments, bool threaded) {
    Stop();
    m_segments = std::move(segments);
    m_segment = 0;
    m_segmentRowsLeft = m_segments.empty() ? 0 : m_segments[0].rows;
    std::size_t largest = kOutputWindow;
    for (const Segment& segment : m_segments)
        largest = std::max(largest, segment.stride);
    // A row wider than the window is inflated into its one buffer: four
    // of them would be four rows of a picture of one-pixel columns.
    threaded = threaded && largest == kOutputWindow;
    for (std::size_t i = 0; i < (threaded ? kBuffers : 1); ++i)
        if (m_buffers[i].bytes.size() < largest + kPixelSlack)
            m_buffers[i].bytes.resize(largest + kPixelSlack);
    m_produced = m_consumed = 0;
    m_done = m_stop = false;
    m_failure = nullptr;
    m_threaded = threaded;
    if (!m_threaded)
        return;
    try {
        m_thread = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
        // No thread to be had: the same batches, one after another.
        m_threaded = false;
    }
}

// The next batch of the current pass, its first row and its row count,
// the caller's to unfilter in place until Release(). Throws what
// inflating threw.
std::pair<std::uint8_t*, std::size_t> RowBatches::Next() {
    if (!m_threaded) {
        Buffer& buffer = m_buffers[0];
        InflateBatch(buffer);
        return {buffer.bytes.data(), buffer.rows};
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_produced > m_consumed || m_done; });
    if (m_produced == m_consumed) {
        if (m_failure)
            std::rethrow_exception(m_failure);
        throw FastPathFailure{};
    }
    Buffer& buffer = m_buffers[m_consumed % kBuffers];
    return {buffer.bytes.data(), buffer.rows};
}

void RowBatches::Release() {
    if (!m_threaded)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_consumed;
    }
    m_changed.notify_all();
}

// After the last row: the stream's end checked. Throws FastPathFailure.
void RowBatches::Finish() {
    if (!m_threaded)
        return m_data.CheckEnd();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_done; });
    if (m_failure)
        std::rethrow_exception(m_failure);
}

// Ends the second thread, if any; the stream is then free for another user.
void RowBatches::Stop() {
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// The next batch of the current pass into `buffer`.
void RowBatches::InflateBatch(Buffer& buffer) {
    while (m_segmentRowsLeft == 0) {
        if (++m_segment >= m_segments.size())
            throw FastPathFailure{};
        m_segmentRowsLeft = m_segments[m_segment].rows;
    }
    const std::size_t stride = m_segments[m_segment].stride;
    const std::size_t capacity = std::max<std::size_t>(1, (buffer.bytes.size() - kPixelSlack) / stride);
    buffer.rows = std::min(capacity, static_cast<std::size_t>(m_segmentRowsLeft));
    m_segmentRowsLeft -= static_cast<std::int32_t>(buffer.rows);
    const std::size_t bytes = buffer.rows * stride;
    try {
        m_data.Inflate(buffer.bytes.data(), bytes);
    } catch (const ImageDataRefusal& refusal) {
        // The data ending with the last row: as ImageData::CheckEnd.
        if (refusal.wrongChecksum && refusal.bytesOut == bytes && !RowsLeft() && !refusal.checksumReadWithData)
            throw FastPathFailure{};
        RefuseAfterRowsBefore(refusal, buffer.bytes.data(), stride);
    }
}

// libpng meets the damage while inflating one row, after the rows
// before it have been checked: a bad filter type in one of those is
// libpng's refusal first, and libpng's to give.
void RowBatches::RefuseAfterRowsBefore(const ImageDataRefusal& refusal, const std::uint8_t* rows,
    std::size_t stride) {
    const std::size_t damagedRow = refusal.wrongChecksum && refusal.bytesOut > 0 ? (refusal.bytesOut - 1) / stride
                                                                                  : refusal.bytesOut / stride;
    for (std::size_t row = 0; row < damagedRow; ++row)
        if (rows[row * stride] > 4)
            throw FastPathFailure{};
    RefuseAsLibpng(refusal.message);
}

bool RowBatches::RowsLeft() const {
    if (m_segmentRowsLeft > 0)
        return true;
    for (std::size_t s = m_segment + 1; s < m_segments.size(); ++s)
        if (m_segments[s].rows > 0)
            return true;
    return false;
}

// The second thread: every batch, then the end of the stream.
void RowBatches::Produce() {
    try {
        while (RowsLeft()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_produced - m_consumed < kBuffers || m_stop; });
                if (m_stop)
                    return;
            }
            // The consumer holds only the buffers before m_produced.
            InflateBatch(m_buffers[m_produced % kBuffers]);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                ++m_produced;
            }
            m_changed.notify_all();
        }
        m_data.CheckEnd();
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
