#pragma once
// Reading what is on the (virtual) screen, and the program's icon as drawn.

#include <windows.h>

#include <string>
#include <vector>

#include "picture.h"

namespace e2e {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;  // rows top to bottom
    COLORREF At(int x, int y) const { return colours[static_cast<std::size_t>(y) * width + x]; }
};

// Copies a rectangle of the screen (screen coordinates). Empty on failure.
Pixels CaptureScreen(const RECT& area);

// "same", or how many pixels differ and the first difference.
std::string ComparePixels(const Pixels& shown, const zelvane::Picture& expected);

// The icon resource 128 of `exePath` at `size` pixels, drawn on white and on
// black: a pixel the same in both is opaque.
struct IconRender {
    Pixels onWhite, onBlack;
};
bool RenderProgramIcon(const std::wstring& exePath, int size, IconRender& render);

// Which of the system's message-box icons ("exclamation", "stop",
// "information", "question") the opaque pixels on screen in `area` show, or
// "none" when they show none of them.
std::string SystemIconShown(const RECT& area);

}  // namespace e2e
