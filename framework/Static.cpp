#include "Static.h"

#include <utility>

CStatic::~CStatic() {
    // The control does not delete its image; make sure it does not keep
    // painting one we are about to delete.
    if (m_hWnd && ::IsWindow(m_hWnd))
        Show(nullptr);
}

void CStatic::Show(HBITMAP bitmap) {
    const auto previous = reinterpret_cast<HBITMAP>(
        ::SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    // Common controls 6 may show a copy of what it was given (32-bit
    // bitmaps) and hand that copy back here; the copy is ours to delete.
    if (previous && previous != m_bitmap.Get())
        ::DeleteObject(previous);
}

HBITMAP CStatic::SetBitmap(OwnedBitmap bitmap) {
    Show(bitmap.Get());
    m_bitmap = std::move(bitmap);
    return m_bitmap.Get();
}

HBITMAP CStatic::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
}
