/*
 * Computes a test picture from pixel coordinates, encodes pictures as TIFF through GdkPixbuf, and
 * writes and reads whole files. A failure to save, write or open is thrown as std::runtime_error.
 */
#include "pattern_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelvane::testing {

Picture Pattern(std::int32_t width, std::int32_t height) {
    Picture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(255 - x * 5 + y),
                                    static_cast<std::uint8_t>((x ^ y) * 11)});
    return picture;
}

Bytes EncodeTiff(const Picture& picture) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.Width(), picture.Height());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const Rgb p = picture.PixelAt(x, y);
            // GdkPixbuf may pad its rows, so rows are stepped by the stride and not by three times
            // the width.
            guchar* out = pixels + y * stride + x * 3;
            out[0] = p.red;
            out[1] = p.green;
            out[2] = p.blue;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "tiff", &error, nullptr);
    // The saved buffer is separate from the pixbuf, which can go here, before the check, for
    // success and failure alike.
    g_object_unref(pixbuf);
    if (!saved) {
        // The text belongs to the GError, so it is copied before the error is freed.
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
    // Writing to a stream that did not open has no effect and leaves it failed, so this one check
    // covers opening too.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take raw bytes without skipping white space; an empty file gives an
    // empty vector.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace zelvane::testing
