#pragma once
// A window the program talks to. It borrows its HWND: the window belongs to
// the dialog manager (dialogs and their controls), not to this object.

#include <windows.h>

#include "MessageMap.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A message box owned by this window; a null caption means the
    // application's name. Returns the button pressed, or 0 when the box could
    // not be shown.
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) const;

    void Invalidate(BOOL erase = TRUE) const { ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }
    // The window keeps using the icon: it must outlive the window (a shared
    // icon from LoadIcon does). Returns the icon set before.
    HICON SetIcon(HICON icon, BOOL bigIcon) const {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }

    HWND m_hWnd = nullptr;

protected:
    // The system's handling of the message being dispatched.
    virtual LRESULT Default();

    // Default handlers that derived classes call for what they leave alone.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();

    // The message being dispatched, for Default().
    struct CurrentMessage {
        UINT message = WM_NULL;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
};
