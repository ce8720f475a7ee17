#include "fixtures.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "lcd_bitmap_file.h"
#include "preview_size.h"
#include "resample.h"

namespace e2e {

namespace {

void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put32Be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    Put32Be(png, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    Put32Be(png, Crc32(typed.data(), typed.size()));
}

// Collects the writer's output in memory.
class MemorySink final : public zelvane::LcdFileSink {
public:
    explicit MemorySink(Bytes& out) : m_out(out) {}
    void Write(const void* data, std::size_t bytes) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + bytes);
    }
    void Close() override {}

private:
    Bytes& m_out;
};

}  // namespace

zelvane::Picture MakeQuadrants(std::int32_t width, std::int32_t height) {
    // Channel values chosen away from nibble boundaries where it matters
    // little, and distinct in every nibble, so a channel swap shows.
    const zelvane::Rgb topLeft{0xF4, 0x27, 0x13};
    const zelvane::Rgb topRight{0x2A, 0xE6, 0x45};
    const zelvane::Rgb bottomLeft{0x38, 0x51, 0xD9};
    const zelvane::Rgb bottomRight{0xC7, 0xB2, 0x6E};
    zelvane::Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            const bool top = y < height / 2;
            zelvane::Rgb c = top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
            if (y >= height / 8 && y < height / 4) {  // a ramp across the top half
                c.red = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
                c.blue = static_cast<std::uint8_t>(255 - c.red);
            }
            picture.SetPixel(x, y, c);
        }
    }
    return picture;
}

zelvane::Picture MakeTestCard(std::int32_t width, std::int32_t height) {
    const zelvane::Rgb red{0xE8, 0x18, 0x20};
    const zelvane::Rgb blue{0x20, 0x30, 0xC8};
    zelvane::Picture picture(width, height, blue);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // An "F" in the left half: stem, top bar, middle bar.
            const bool stem = x >= width / 8 && x < width / 4 && y >= height / 8 && y < height * 7 / 8;
            const bool top = y >= height / 8 && y < height / 4 && x >= width / 8 && x < width / 2;
            const bool middle = y >= height * 3 / 8 && y < height / 2 && x >= width / 8 && x < width * 3 / 8;
            if (stem || top || middle)
                picture.SetPixel(x, y, red);
            else if (x >= width * 5 / 8) {  // a grey ramp down the right side
                const auto g = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
                picture.SetPixel(x, y, {g, g, g});
            }
        }
    }
    return picture;
}

Bytes EncodeBmp(const zelvane::Picture& picture) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(picture.Width()) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(picture.Height());
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + imageBytes);
    Put32(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, static_cast<std::uint32_t>(picture.Width()));
    Put32(out, static_cast<std::uint32_t>(picture.Height()));  // positive: bottom-up
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
        std::uint32_t written = 0;
        for (std::int32_t x = 0; x < picture.Width(); ++x, written += 3) {
            const zelvane::Rgb p = picture.PixelAt(x, y);
            out.push_back(p.blue);
            out.push_back(p.green);
            out.push_back(p.red);
        }
        for (; written < rowBytes; ++written)
            out.push_back(0);
    }
    return out;
}

Bytes EncodePng(const zelvane::Picture& picture) {
    Bytes raw;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        raw.push_back(0);  // filter: none
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const zelvane::Rgb p = picture.PixelAt(x, y);
            raw.push_back(p.red);
            raw.push_back(p.green);
            raw.push_back(p.blue);
        }
    }
    Bytes zlib{0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t block = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + block == raw.size();
        zlib.push_back(last ? 1 : 0);
        Put16(zlib, static_cast<std::uint32_t>(block));
        Put16(zlib, static_cast<std::uint32_t>(~block & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                    raw.begin() + static_cast<std::ptrdiff_t>(offset + block));
        offset += block;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Put32Be(zlib, b << 16 | a);

    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    Put32Be(header, static_cast<std::uint32_t>(picture.Width()));
    Put32Be(header, static_cast<std::uint32_t>(picture.Height()));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

zelvane::Picture ExpectedShown(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen) {
    const zelvane::PreviewSize fit =
        zelvane::FitPreviewSize(source.Width(), source.Height(), stretchAtOpen, twoBytesAtOpen);
    const zelvane::CopySize copy = zelvane::PreviewCopySize(fit, source.Width(), source.Height());
    return zelvane::ResizePicture(source, copy.width, copy.height);
}

Bytes ExpectedZlv(const zelvane::Picture& source, int stretchAtOpen, int twoBytesAtOpen, int twoBytesAtSave) {
    const zelvane::Picture shown = ExpectedShown(source, stretchAtOpen, twoBytesAtOpen);
    Bytes out;
    MemorySink sink(out);
    const zelvane::LcdMode mode = zelvane::LcdModeFor(twoBytesAtSave);
    zelvane::WriteLcdModeByte(sink, mode);
    zelvane::WriteLcdBitmapPicture(sink, shown, mode);
    return out;
}

void WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create fixture (error " + std::to_string(GetLastError()) + ")");
    DWORD written = 0;
    const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write fixture");
}

bool ReadFileBytes(const std::wstring& path, Bytes& bytes) {
    bytes.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    const BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    return ok && read == size;
}

std::string CompareBytes(const Bytes& actual, const Bytes& expected) {
    char text[160];
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            std::snprintf(text, sizeof text, "byte %u is 0x%02X, expected 0x%02X (sizes %u and %u)",
                          static_cast<unsigned>(i), actual[i], expected[i], static_cast<unsigned>(actual.size()),
                          static_cast<unsigned>(expected.size()));
            return text;
        }
    }
    if (actual.size() != expected.size()) {
        std::snprintf(text, sizeof text, "%u bytes, expected %u", static_cast<unsigned>(actual.size()),
                      static_cast<unsigned>(expected.size()));
        return text;
    }
    return "same";
}

}  // namespace e2e
