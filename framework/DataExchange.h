#pragma once
// Dialog data exchange: DoDataExchange binds fields to controls by id, and
// the same code runs in both directions. Reading (m_bSaveAndValidate TRUE)
// copies the controls' states into the fields; writing copies the fields
// into the controls.

#include <windows.h>

#include <string>

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // The dialog's control with this id. Throws std::logic_error when the
    // template has no such control: a mismatch of code and template.
    HWND PrepareCtrl(int id) const;

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Attaches control to the dialog's control id (in either direction; again
// on every exchange, so a dialog made anew is followed). The control is not
// subclassed: none of our control classes handles messages.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// The control's window text.
void DDX_Text(CDataExchange* pDX, int id, std::wstring& value);

// A check box: 1 for checked, 0 for cleared (2 for the indeterminate state of
// a three-state box).
void DDX_Check(CDataExchange* pDX, int id, int& value);
