#pragma once
// The fast PNG path's filtered rows, inflated a batch at a time, on a
// second thread ahead of the rows for a large picture.
#ifdef ZELVANE_PNG_FAST_PATH

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "png_fast_image_data.h"

namespace zelvane::fast_png {

// Large enough that ISA-L inflates straight into it, not through its own buffer.
constexpr std::size_t kOutputWindow = 256 * 1024;
// Bytes past the last row of a batch, and past the row above, that the
// unfilter may read (and never uses): whole pixels are loaded at a time.
constexpr std::size_t kPixelSlack = 16;

// One pass of filtered rows: each row its filter byte and rowBytes.
struct Segment {
    std::size_t stride;
    std::int32_t rows;
};

// The filtered rows of the passes in order, inflated a batch of whole rows
// of one pass at a time. For a large picture a second thread inflates the
// next batches while this one's rows are unfiltered and resampled, so the
// picture takes about as long as its inflate alone.
class RowBatches {
public:
    explicit RowBatches(ImageData& data) : m_data(data) {}
    ~RowBatches() { Stop(); }
    RowBatches(const RowBatches&) = delete;
    RowBatches& operator=(const RowBatches&) = delete;
    void Start(std::vector<Segment> segments, bool threaded);
    std::pair<std::uint8_t*, std::size_t> Next();
    void Release();
    void Finish();
    void Stop();

private:
    static constexpr std::size_t kBuffers = 4;
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t rows = 0;
    };

    void InflateBatch(Buffer& buffer);
    [[noreturn]] static void RefuseAfterRowsBefore(const ImageDataRefusal& refusal, const std::uint8_t* rows,
                                                   std::size_t stride);
    bool RowsLeft() const;
    void Produce();

    ImageData& m_data;
    std::vector<Segment> m_segments;
    std::size_t m_segment = 0;
    std::int32_t m_segmentRowsLeft = 0;
    std::array<Buffer, kBuffers> m_buffers;
    bool m_threaded = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_produced = 0, m_consumed = 0;  // batches, under m_mutex
    bool m_done = false, m_stop = false;
    std::exception_ptr m_failure;
};

}  // namespace zelvane::fast_png

#endif  // ZELVANE_PNG_FAST_PATH
