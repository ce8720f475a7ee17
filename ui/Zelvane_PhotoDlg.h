#pragma once
// The main dialog: opens a picture, shows it fitted to the panel, and saves
// it as a Zelvane LCD bitmap data (.zlv) file. Also carries the shell's
// duties: the window icon, the About item of the system menu and the
// painting of the minimized window.

#include <windows.h>

#include <string>

#include "Dialog.h"
#include "Static.h"
#include "resource.h"

class CZelvane_PhotoDlg : public CDialog {
public:
    enum { IDD = IDD_ZELVANE_PHOTO_DIALOG };

    explicit CZelvane_PhotoDlg(CWnd* pParent = nullptr);
    ~CZelvane_PhotoDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnOpenPicture();
    void OnSavePicture();

    // The application icon: a shared icon from LoadIcon, which the system
    // keeps for the life of the program (it is never destroyed).
    HICON m_hIcon;
    // The preview (control 1001); it owns the resized picture it shows.
    CStatic m_preview;
    // The size label's text (control 1002).
    std::wstring m_sizeLabel;
    // "Stretch to fit" (check box 1004): 1 checked, 0 cleared.
    int m_stretchToFit;
    // "2 bytes/pixel" (check box 1005): 1 checked, 0 cleared.
    int m_twoBytesPerPixel;

    DECLARE_MESSAGE_MAP()
};
