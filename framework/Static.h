#pragma once
// A static control of the bitmap kind (SS_BITMAP) that owns the bitmap it
// shows: giving it a new one releases the one it replaces, and destroying the
// object releases the last.

#include <windows.h>

#include "OwnedHandle.h"
#include "Wnd.h"

class CStatic : public CWnd {
public:
    CStatic() = default;
    ~CStatic() override;

    // Shows the bitmap at its own size (the control grows or shrinks to it)
    // and takes ownership; an empty owner clears the control. Returns the
    // handle now shown.
    HBITMAP SetBitmap(OwnedBitmap bitmap);

    // The bitmap the control shows (still owned by this object), or nullptr.
    HBITMAP GetBitmap() const;

private:
    // Puts bitmap in the control and deletes a copy the control hands back.
    void Show(HBITMAP bitmap);

    OwnedBitmap m_bitmap;
};
