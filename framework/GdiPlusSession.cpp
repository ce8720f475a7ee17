/*
 * Ties GDI+ startup and shutdown to an object's lifetime; a zero token marks a failed start, for
 * which the destructor skips the shutdown.
 */
#include "GdiPlusSession.h"

#include <objidl.h>

#include <gdiplus.h>

CGdiPlusSession::CGdiPlusSession() {
    const Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
        m_token = token;
}

CGdiPlusSession::~CGdiPlusSession() {
    if (m_token)
        Gdiplus::GdiplusShutdown(m_token);
}

CGdiPlusSession& CGdiPlusSession::Shared() {
    static CGdiPlusSession session;
    return session;
}
