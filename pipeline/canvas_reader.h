#pragma once
// A composed frame held in memory (an animation's screen), read as the
// still readers' rows are, so that it is fitted and converted as a still.

#include <cstdint>

#include "picture.h"
#include "picture_reader.h"

namespace zelvane {

class CanvasReader final : public PictureReader {
public:
    // The canvas must outlive the reader.
    explicit CanvasReader(const Picture& canvas) : m_canvas(canvas), m_rows(canvas) {}
    std::int32_t SourceWidth() const override { return m_canvas.Width(); }
    std::int32_t SourceHeight() const override { return m_canvas.Height(); }
    RowSource& Decode(std::int32_t, std::int32_t) override { return m_rows; }

private:
    const Picture& m_canvas;
    PictureRowSource m_rows;
};

}  // namespace zelvane
