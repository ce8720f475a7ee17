#pragma once
// The part our PNM and TGA readers share: a picture whose rows come from the
// file one after another, top-down or bottom-up, each decoded into a row of
// Rgb by the format's own code. The resized copy takes the rows as they
// come, so memory is a row and the copy; only rows asked for top-down from
// a bottom-up file need the whole picture, which is then charged to the
// budget.

#include <cstdint>
#include <string>
#include <vector>

#include "input_stream.h"
#include "picture_reader.h"

namespace zelvane {

class StoredRowsReader : public PictureReader, public RowSource {
public:
    // `rowBytes`: what the format's own buffers for one row take, charged
    // to the budget with the rows' own memory. `what` names the picture in
    // a budget refusal ("a 6000x4000 TGA").
    StoredRowsReader(std::int32_t width, std::int32_t height, bool bottomUp, const DecodeLimits& limits,
                     std::uint64_t rowBytes, std::string what);

    std::int32_t SourceWidth() const override { return m_width; }
    std::int32_t SourceHeight() const override { return m_height; }
    RowSource& Decode(std::int32_t targetWidth, std::int32_t targetHeight) override;
    Picture DecodeResized(std::int32_t width, std::int32_t height) override;

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    void ReadRow(std::int32_t y, Rgb* pixels) override;

protected:
    // Called once, after the budget has granted the memory, before the
    // first row: allocates the format's row buffers.
    virtual void PrepareRows() = 0;
    // The next row in file order, Width() pixels. Throws ConversionError
    // for data that is cut short or damaged.
    virtual void ReadStoredRow(Rgb* pixels) = 0;

private:
    void TakeMemory(bool wholePicture);

    std::int32_t m_width;
    std::int32_t m_height;
    bool m_bottomUp;
    MemoryBudget& m_budget;
    std::uint64_t m_rowBytes;
    std::string m_what;
    MemoryBudget::Grant m_grant;
    std::vector<Rgb> m_row;  // for the resized copy
    std::int32_t m_nextRow = 0;
    Picture m_whole;  // a bottom-up file's rows, when asked for top-down
};

// An input read through a 64 KB block, a byte or a span at a time.
class BufferedInput {
public:
    explicit BufferedInput(InputStream& input) : m_input(input) {}
    // The next byte, or -1 at the end. Throws what the input throws.
    int Next() {
        if (m_at == m_end && !Fill())
            return -1;
        ++m_consumed;
        return m_block[m_at++];
    }
    // Bytes handed out so far.
    std::uint64_t Consumed() const { return m_consumed; }
    // Up to `bytes` bytes into `to`; fewer only at the end.
    std::size_t Read(std::uint8_t* to, std::size_t bytes);

private:
    bool Fill();

    InputStream& m_input;
    std::vector<std::uint8_t> m_block;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    std::uint64_t m_consumed = 0;
};

// CheckPictureSize for sides of up to 32 bits each, which a 64-bit product
// of signed sides could not hold; sides past 31 bits are refused alike.
void CheckClaimedSize(std::uint64_t width, std::uint64_t height, std::int64_t maxPixels);

// Throws "cannot decode (the file is too short for a WxH picture)".
[[noreturn]] void RefuseCutPicture(std::int64_t width, std::int64_t height);

}  // namespace zelvane
