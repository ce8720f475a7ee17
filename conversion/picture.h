#pragma once
// An RGB raster held in memory: origin top-left, rows top to bottom.

#include <cstdint>
#include <vector>

namespace zelvane {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(Rgb a, Rgb b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
};

class Picture {
public:
    Picture() = default;
    // Throws std::invalid_argument for a negative size and std::length_error
    // when width x height pixels cannot be addressed on this build.
    Picture(std::int32_t width, std::int32_t height, Rgb fill = {});

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    bool IsEmpty() const { return m_width == 0 || m_height == 0; }

    // Coordinates are not range-checked: callers keep 0 <= x < Width(), 0 <= y < Height().
    Rgb PixelAt(std::int32_t x, std::int32_t y) const { return Row(y)[x]; }
    void SetPixel(std::int32_t x, std::int32_t y, Rgb colour) { Row(y)[x] = colour; }

    const Rgb* Row(std::int32_t y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_width; }
    Rgb* Row(std::int32_t y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_width; }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::vector<Rgb> m_pixels;
};

// Supplies a picture one row at a time, so a large source need not be held
// as a Picture. Rows are asked for in increasing y, each exactly once.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // Fills Width() pixels of row y. May throw; the error reaches the caller.
    virtual void ReadRow(std::int32_t y, Rgb* pixels) = 0;
};

// Reads the rows of a Picture in memory.
class PictureRowSource final : public RowSource {
public:
    explicit PictureRowSource(const Picture& picture) : m_picture(picture) {}
    std::int32_t Width() const override { return m_picture.Width(); }
    std::int32_t Height() const override { return m_picture.Height(); }
    void ReadRow(std::int32_t y, Rgb* pixels) override;

private:
    const Picture& m_picture;
};

}  // namespace zelvane
