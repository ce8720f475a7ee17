/*
 * Answers questions about the running program through one registered pointer, falling back to the
 * executable's own name when none is registered. The main window is reached through a pointer to
 * where it is kept, so each lookup sees its current value. The message box takes its owner and
 * caption from these lookups.
 */
#include "AppContext.h"

#include <vector>

#include "Wnd.h"

namespace {

const AppContext* g_context = nullptr;

}  // namespace

void AfxSetAppContext(const AppContext* context) { g_context = context; }

std::wstring AfxModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A path that did not fit returns the full buffer size, so only a smaller length is
        // complete; otherwise 260 characters grow to 520.
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring AfxModuleName() {
    const std::wstring path = AfxModulePath();
    const auto slash = path.find_last_of(L"\\/");
    const auto start = slash == std::wstring::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of(L'.');
    // For C:\v1.2\tool the last dot lies before start, so it begins no extension and the name is
    // tool.
    return path.substr(start, dot == std::wstring::npos || dot < start ? std::wstring::npos : dot - start);
}

LPCWSTR AfxGetAppName() {
    if (g_context && g_context->appName)
        return g_context->appName;
    // The static keeps the returned pointer valid after the call.
    static const std::wstring name = AfxModuleName();
    return name.c_str();
}

CWnd* AfxGetMainWnd() { return g_context && g_context->mainWindow ? *g_context->mainWindow : nullptr; }

CCmdTarget* AfxGetCommandTarget() { return g_context ? g_context->commandTarget : nullptr; }

HINSTANCE AfxGetResourceHandle() { return ::GetModuleHandleW(nullptr); }

int AfxMessageBox(LPCWSTR text, UINT type, UINT helpId) {
    HWND owner = ::GetActiveWindow();
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    MSGBOXPARAMSW params{};
    params.cbSize = sizeof(params);
    params.hwndOwner = owner;
    params.hInstance = AfxGetResourceHandle();
    params.lpszText = text;
    params.lpszCaption = AfxGetAppName();
    params.dwStyle = type;
    params.dwContextHelpId = helpId;
    return ::MessageBoxIndirectW(&params);
}
