/*
 * Feeds a whole file to a GdkPixbuf loader of a named type and copies the result into a picture
 * and a separate alpha list, both row by row.
 */
#include "pixbuf_reference.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace test_support {

std::optional<PixbufPicture> DecodeWithPixbuf(const Bytes& file, const char* type) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    // A missing loader throws instead of returning nothing, so it can't pass for a refused file.
    if (!loader) {
        const std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error(std::string("no ") + type + " loader: " + why);
    }
    // The pixbuf fetched below belongs to the loader, so this owner must live until the pixels are
    // copied.
    std::unique_ptr<GdkPixbufLoader, void (*)(gpointer)> owner(loader, g_object_unref);
    const bool written = gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error);
    // The error must be null again before its address goes to the next call.
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    g_clear_error(&error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!written || !closed || !pixbuf)
        return std::nullopt;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    PixbufPicture result{zelvane::Picture(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)), {}};
    for (std::int32_t y = 0; y < result.colour.Height(); ++y)
        for (std::int32_t x = 0; x < result.colour.Width(); ++x) {
            // Rows lie `stride` bytes apart, which can exceed width times channels because of
            // padding.
            const guint8* p = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                              static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            result.colour.SetPixel(x, y, {p[0], p[1], p[2]});
            result.alpha.push_back(channels == 4 ? p[3] : 255);
        }
    return result;
}

}  // namespace test_support
