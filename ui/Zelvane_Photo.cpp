#include "Zelvane_Photo.h"

#include <commctrl.h>

#include "Zelvane_PhotoDlg.h"

BEGIN_MESSAGE_MAP(CZelvane_PhotoApp, CWinApp)
    // void OnHelp(): the main dialog's Help button.
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CZelvane_PhotoApp::CZelvane_PhotoApp() {
    EnableHtmlHelp();
}

CZelvane_PhotoApp::~CZelvane_PhotoApp() = default;

// The one application object, constructed before the entry point runs.
CZelvane_PhotoApp theApp;

BOOL CZelvane_PhotoApp::InitInstance() {
    // The manifest asks for common controls 6, which must be initialised
    // before any dialog uses their classes.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    // Only names the settings root: the program keeps no settings.
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    CZelvane_PhotoDlg dialog;
    m_pMainWnd = &dialog;
    // "Done", Esc and the close box all end the program alike.
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has closed: end the program rather than start a message loop.
    return FALSE;
}
