/*
 * Default handling sends the system the message kept in m_current, so OnSysCommand and OnPaint
 * need no arguments of their own.
 */
#include "Wnd.h"

#include "AppContext.h"

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) const {
    return ::MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

LRESULT CWnd::Default() {
    return ::DefWindowProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}

void CWnd::OnPaint() {
    Default();
}
