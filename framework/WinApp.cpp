#include "WinApp.h"

#include <htmlhelp.h>

#include <vector>

#include "Dialog.h"
#include "ExceptionBoundary.h"

namespace {

CWinApp* g_app = nullptr;
bool g_secondApp = false;

// Help topics of dialogs are numbered from here, plus the template id.
constexpr DWORD kDialogHelpContextBase = 0x20000;

}  // namespace

CWinApp::CWinApp() {
    // A second application object is a programming error; the entry point
    // reports it instead of running either.
    if (g_app)
        g_secondApp = true;
    else
        g_app = this;

    m_hInstance = ::GetModuleHandleW(nullptr);
    const std::wstring path = AfxModulePath();
    m_appName = AfxModuleName();
    const auto slash = path.find_last_of(L"\\/");
    const auto dot = path.find_last_of(L'.');
    const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    m_helpFilePath = path.substr(0, hasExtension ? dot : std::wstring::npos) + L".CHM";
    m_pszAppName = m_appName.c_str();
    m_pszHelpFilePath = m_helpFilePath.c_str();
    if (g_app == this) {
        m_context.appName = m_pszAppName;
        m_context.mainWindow = &m_pMainWnd;
        m_context.commandTarget = this;
        AfxSetAppContext(&m_context);
    }
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        AfxSetAppContext(nullptr);
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    CloseHelp();
    return 0;
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
    m_registryKey = key ? key : L"";
    m_pszRegistryKey = m_registryKey.c_str();
}

void CWinApp::EnableHtmlHelp() {
    m_htmlHelp = true;
}

void CWinApp::OnHelp() {
    if (!m_htmlHelp) {
        AfxMessageBox(L"This program has no help.", MB_ICONINFORMATION | MB_OK);
        return;
    }
    const CDialog* dialog = CDialog::GetInnermostModal();
    const DWORD context = kDialogHelpContextBase + (dialog ? dialog->GetTemplateId() : 0);
    HWND caller = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    if (!::HtmlHelpW(caller, m_pszHelpFilePath, HH_HELP_CONTEXT, context)) {
        // The viewer shows nothing when the file is missing or has no topic
        // for this window, so say why no help appeared.
        const std::wstring text = L"The help file could not be opened, or it has no topic for this window:\n\n" +
                                  m_helpFilePath;
        AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION | MB_OK);
    }
}

void CWinApp::CloseHelp() {
    // Help windows belong to this thread and must close before the program ends.
    if (m_htmlHelp)
        ::HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() {
    return g_app;
}

std::wstring AfxLoadString(UINT id) {
    // With a zero length LoadStringW hands back a pointer to the resource's
    // own characters, which are not NUL-terminated.
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return {};
    return std::wstring(text, static_cast<std::size_t>(length));
}

void AfxEnableControlContainer() {
    // Nothing to do: see the header.
}

int RunApplication(HINSTANCE instance) {
    if (g_secondApp) {
        ::MessageBoxW(nullptr, L"This program has more than one application object and cannot start.",
                      nullptr, MB_ICONSTOP | MB_OK);
        return 1;
    }
    CWinApp* app = g_app;
    if (!app) {
        ::MessageBoxW(nullptr, L"This program has no application object and cannot start.", nullptr,
                      MB_ICONSTOP | MB_OK);
        return 1;
    }
    app->m_hInstance = instance;
    int exitCode = 0;
    try {
        // Without a message loop of our own, both answers end the program.
        app->InitInstance();
    } catch (...) {
        AfxReportCurrentException();
        exitCode = 1;
    }
    try {
        const int code = app->ExitInstance();
        if (exitCode == 0)
            exitCode = code;
    } catch (...) {
        AfxReportCurrentException();
        exitCode = 1;
    }
    return exitCode;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    return RunApplication(instance);
}
