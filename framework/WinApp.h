#pragma once
// The application object and the framework's entry point.
//
// Exactly one object of a class derived from CWinApp exists, a global
// constructed before the entry point runs. The entry point (wWinMain, in
// WinApp.cpp) calls its InitInstance; a dialog-based program runs its dialog
// there and returns FALSE, and the program ends without a message loop of its
// own. Every exception is caught before it could leave the entry point.

#include <windows.h>

#include <string>

#include "AppContext.h"
#include "MessageMap.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Sets the program up and runs it (a dialog-based program runs its
    // dialog here). The answer would say whether to enter a message loop;
    // this framework has none, so the program ends after ExitInstance either way.
    virtual BOOL InitInstance();
    // Returns the program's exit code.
    virtual int ExitInstance();

    // The standard help command (ID_HELP): opens the help file at the topic
    // of the innermost running dialog, context 0x20000 + its template id.
    // Tells the user when the help file cannot be shown.
    void OnHelp();

    // The executable's file name without its extension.
    LPCWSTR m_pszAppName = nullptr;
    // The executable's path with its extension replaced by ".CHM".
    LPCWSTR m_pszHelpFilePath = nullptr;
    // The settings root named by SetRegistryKey, or nullptr.
    LPCWSTR m_pszRegistryKey = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

protected:
    // Names the registry key under which the application's settings would be
    // kept. This framework stores no settings, so nothing is written.
    void SetRegistryKey(LPCWSTR key);
    // Chooses compiled HTML Help for OnHelp (the only kind this framework offers).
    void EnableHtmlHelp();

private:
    void CloseHelp();

    AppContext m_context;  // what windows see of this object
    std::wstring m_appName;
    std::wstring m_helpFilePath;
    std::wstring m_registryKey;
    bool m_htmlHelp = false;

    DECLARE_MESSAGE_MAP()
};

// The one application object, or nullptr before it is constructed.
CWinApp* AfxGetApp();
// Loads a string resource of the executable; empty when it is missing.
std::wstring AfxLoadString(UINT id);

// Asks for ActiveX controls to be hosted in dialogs. Kept so that start-up
// keeps its familiar order, but there is nothing to enable: our dialogs are
// built by the system's dialog manager from templates that hold only standard
// Windows controls, and this framework has no ActiveX control site. A
// template naming an ActiveX control would fail to be created, and
// CDialog::DoModal says so.
void AfxEnableControlContainer();

// Runs the application object: InitInstance, then ExitInstance. The entry
// point calls this; it catches every exception and reports it.
int RunApplication(HINSTANCE instance);
