/*
 * Reads pixels from the screen and compares them with a picture or with icons. Screen copies and
 * icon drawings both go through an off-screen 32-bit bitmap and come out as Pixels, so they can be
 * compared colour by colour. Icons are drawn once on white and once on black to tell which of
 * their pixels are opaque, and only those are looked for on screen.
 */
#include "screen.h"

#include <cstdio>

namespace e2e {

namespace {

// A 32-bit top-down DIB section selected into a memory DC, released on destruction.
class DibCanvas {
public:
    DibCanvas(int width, int height) : m_width(width), m_height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory. At 32 bits per pixel rows have no
        // padding, so index y * width + x works for both m_bits and Pixels::At.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        if (m_dc && m_bitmap)
            m_old = SelectObject(m_dc, m_bitmap);
    }
    ~DibCanvas() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        if (m_old)
            SelectObject(m_dc, m_old);
        if (m_bitmap)
            DeleteObject(m_bitmap);
        if (m_dc)
            DeleteDC(m_dc);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    // m_old is set only when the DC, the bitmap and the selection all succeeded, so it stands for
    // all three.
    bool Ok() const { return m_old != nullptr; }
    HDC Dc() const { return m_dc; }
    Pixels Read() const {
        // GDI may batch drawing calls; without the flush the bits could be read before the drawing
        // reaches them.
        GdiFlush();
        Pixels pixels;
        pixels.width = m_width;
        pixels.height = m_height;
        const auto* p = static_cast<const DWORD*>(m_bits);
        // A stored value 0x00FF8040 has red FF, green 80 and blue 40, and becomes the COLORREF
        // 0x004080FF.
        for (int i = 0; i < m_width * m_height; ++i)  // BGRX in memory
            pixels.colours.push_back(RGB(p[i] >> 16 & 0xFF, p[i] >> 8 & 0xFF, p[i] & 0xFF));
        return pixels;
    }

private:
    int m_width, m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

}  // namespace

Pixels CaptureScreen(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return {};
    DibCanvas canvas(width, height);
    HDC screen = GetDC(nullptr);
    // CAPTUREBLT includes layered windows lying over the area. The result is kept in a flag so
    // that the screen DC is released on failure too.
    const bool ok = canvas.Ok() && screen &&
                    BitBlt(canvas.Dc(), 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    if (screen)
        ReleaseDC(nullptr, screen);
    return ok ? canvas.Read() : Pixels{};
}

std::string ComparePixels(const Pixels& shown, const zelvane::Picture& expected) {
    if (shown.width != expected.Width() || shown.height != expected.Height())
        return "captured " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + ", expected " +
               std::to_string(expected.Width()) + "x" + std::to_string(expected.Height());
    int differing = 0;
    char first[120] = "";
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const COLORREF c = shown.At(x, y);
            const zelvane::Rgb e = expected.PixelAt(x, y);
            if (GetRValue(c) == e.red && GetGValue(c) == e.green && GetBValue(c) == e.blue)
                continue;
            // The count goes on over the whole picture, but the text keeps only the first
            // difference, row by row from the top.
            if (differing++ == 0)
                std::snprintf(first, sizeof first, "first at (%d,%d): %02X%02X%02X, expected %02X%02X%02X", x, y,
                              GetRValue(c), GetGValue(c), GetBValue(c), e.red, e.green, e.blue);
        }
    }
    if (differing == 0)
        return "same";
    return std::to_string(differing) + " pixels differ, " + first;
}

namespace {

bool RenderIcon(HICON icon, int size, IconRender& render) {
    bool ok = true;
    for (Pixels* target : {&render.onWhite, &render.onBlack}) {
        DibCanvas canvas(size, size);
        ok = ok && canvas.Ok();
        if (!ok)
            break;
        RECT all{0, 0, size, size};
        HBRUSH brush = CreateSolidBrush(target == &render.onWhite ? RGB(255, 255, 255) : RGB(0, 0, 0));
        FillRect(canvas.Dc(), &all, brush);
        DeleteObject(brush);
        DrawIconEx(canvas.Dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        *target = canvas.Read();
    }
    return ok;
}

// Every opaque pixel of the icon is on screen as drawn.
bool ShowsIcon(const Pixels& shown, const IconRender& icon) {
    // Compares only the top left size x size pixels of the capture, so the area must start exactly
    // where the icon does; a 40x40 area is checked against a 32x32 icon in its first 32 rows and
    // columns.
    const int size = icon.onWhite.width;
    if (shown.width < size || shown.height < size)
        return false;
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A transparent pixel shows white in one render and black in the other, so whatever
            // lies behind the icon on screen is not compared.
            if (icon.onWhite.At(x, y) != icon.onBlack.At(x, y))
                continue;
            ++opaque;
            if (shown.At(x, y) != icon.onWhite.At(x, y))
                return false;
        }
    // Without an opaque pixel nothing was compared, and a fully transparent icon would otherwise
    // match any area.
    return opaque > 0;
}

}  // namespace

bool RenderProgramIcon(const std::wstring& exePath, int size, IconRender& render) {
    HMODULE module = LoadLibraryExW(exePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    // LoadImageW was called without LR_SHARED, so the icon is the caller's own: it outlives the
    // module and must be destroyed below.
    FreeLibrary(module);
    if (!icon)
        return false;
    const bool ok = RenderIcon(icon, size, render);
    DestroyIcon(icon);
    return ok;
}

std::string SystemIconShown(const RECT& area) {
    // A failed capture is 0x0, smaller than any of the icons, so the loop matches nothing and the
    // answer is "none".
    const Pixels shown = CaptureScreen(area);
    const int size = GetSystemMetrics(SM_CXICON);
    const struct {
        LPCWSTR id;
        const char* name;
    } icons[] = {{IDI_EXCLAMATION, "exclamation"}, {IDI_HAND, "stop"}, {IDI_ASTERISK, "information"},
                 {IDI_QUESTION, "question"}};
    for (const auto& candidate : icons) {
        // Shared system icons: not to be destroyed.
        HICON icon = LoadIconW(nullptr, candidate.id);
        IconRender render;
        if (icon && RenderIcon(icon, size, render) && ShowsIcon(shown, render))
            return candidate.name;
    }
    return "none";
}

}  // namespace e2e
