/*
 * Makes test pictures in memory and encodes them as BMP, GIF, JPEG or TIFF bytes, with helpers to
 * write and read whole files. BMP and GIF are put together byte by byte here, while JPEG goes
 * through libjpeg and TIFF through gdk-pixbuf. Each encoder reads the Picture pixel by pixel and
 * returns a buffer of its own, so library memory is copied and released before it returns.
 */
#include "test_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace zelvane::testing {

namespace {

// Low byte first, as BMP and GIF both want: 0x1234 becomes 34 12.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// LSB-first bit packing as GIF's LZW stream wants it.
class BitWriter {
public:
    // A new code goes above the bits still waiting, and full bytes leave from the bottom. Codes 4,
    // 1, 4 of 3 bits each add up to 4 + 8 + 256 = 268, which emits 0x0C and keeps one bit. The
    // code must fit in the given number of bits.
    void Put(unsigned code, int bits) {
        m_value |= code << m_count;
        m_count += bits;
        while (m_count >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(m_value));
            m_value >>= 8;
            m_count -= 8;
        }
    }
    // Writes the last partial byte with zeros in its unused high bits; without it the end code
    // could be lost.
    void Flush() {
        if (m_count > 0)
            bytes.push_back(static_cast<std::uint8_t>(m_value));
        m_value = 0;
        m_count = 0;
    }
    Bytes bytes;

private:
    unsigned m_value = 0;
    int m_count = 0;
};

}  // namespace

// The same size always gives the same pixels. Channels wrap at 256, so red at x = 40, y = 0 is 280
// - 256 = 24.
Picture Pattern(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(255 - x * 5 + y),
                                    static_cast<std::uint8_t>((x ^ y) * 11)});
    return picture;
}

Bytes EncodeBmp(const Picture& picture) {
    const std::uint32_t width = static_cast<std::uint32_t>(picture.Width());
    const std::uint32_t height = static_cast<std::uint32_t>(picture.Height());
    // BMP rows are padded to a multiple of four bytes: 33 pixels take 99 bytes and a stride of
    // 100.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    Bytes out = {'B', 'M'};
    // The pixels start after a file header of 14 bytes and an info header of 40.
    Put32(out, 54 + stride * height);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, width);
    // A positive height means the bottom row is stored first, which is why the loop below counts y
    // down.
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i)
        Put32(out, i == 1 ? stride * height : i == 2 || i == 3 ? 2835 : 0);
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            out.insert(out.end(), {p.blue, p.green, p.red});
        }
        out.insert(out.end(), stride - width * 3, 0);
    }
    return out;
}

// Emits a clear code before every pixel code so the code size stays at 3 bits:
// valid LZW that any decoder reads, with no dictionary to build.
Bytes EncodeGif(const Picture& picture, const Rgb (&palette)[4]) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, static_cast<std::uint32_t>(picture.Width()));
    Put16(out, static_cast<std::uint32_t>(picture.Height()));
    out.insert(out.end(), {0x81, 0, 0});  // global table of 4 colours
    for (const Rgb& c : palette)
        out.insert(out.end(), {c.red, c.green, c.blue});
    out.push_back(0x2C);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(picture.Width()));
    Put16(out, static_cast<std::uint32_t>(picture.Height()));
    out.push_back(0);
    out.push_back(2);  // minimum code size
    BitWriter bits;
    // With a minimum code size of 2, codes 0 to 3 are colours and the next two are clear and end,
    // so codes start at 3 bits.
    const unsigned clear = 4, end = 5;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            unsigned index = 0;
            while (index < 4 && palette[index] != picture.PixelAt(x, y))
                ++index;
            // The format can carry only palette colours, so any other pixel is an error rather
            // than being matched to the nearest.
            if (index == 4)
                throw std::invalid_argument("pixel not in the GIF palette");
            bits.Put(clear, 3);
            bits.Put(index, 3);
        }
    bits.Put(end, 3);
    bits.Flush();
    // GIF data travels in blocks of at most 255 bytes, each led by its length: 600 bytes become
    // 255, 255 and 90. The zero after the loop ends the chain.
    for (std::size_t at = 0; at < bits.bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, bits.bytes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), bits.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bits.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

Bytes EncodeJpeg(const Picture& picture, int quality, bool fullChroma) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Has to be in place before the compressor is created, because creation already reports errors
    // through it. The standard handler ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows, so the pointer and size are
    // final only after jpeg_finish_compress. Freeing it is left to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.Width());
    info.image_height = static_cast<JDIMENSION>(picture.Height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Derives its settings from the input colour space, so that comes first; quality and sampling
    // come after, or they would be reset.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults store colour at half resolution; factors of 1 for all three components keep it
    // in full.
    if (fullChroma)
        for (int c = 0; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.Width()) * 3);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            row[3 * x] = p.red;
            row[3 * x + 1] = p.green;
            row[3 * x + 2] = p.blue;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

Bytes EncodeTiff(const Picture& picture) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.Width(), picture.Height());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be longer than three bytes per pixel, so each is found by the stride and not by the
    // width.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = p.red;
            out[1] = p.green;
            out[2] = p.blue;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "tiff", &error, nullptr);
    // Released before the result is looked at, so success and failure both let go of it.
    g_object_unref(pixbuf);
    if (!saved) {
        // Copied out first, since freeing the error frees its message too.
        const std::string message = error ? error->message : "?";
        if (error)
            g_error_free(error);
        throw std::runtime_error("cannot save TIFF: " + message);
    }
    Bytes out(buffer, buffer + size);
    g_free(buffer);
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Covers a failed open as well, because writing to a stream that did not open leaves it
    // failed.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened throws, while an empty one gives empty bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take every byte as it is, including those that count as white space.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace zelvane::testing
