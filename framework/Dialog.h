#pragma once
// A modal dialog built from a dialog template of the executable.
//
// One static dialog procedure serves every CDialog: it stores the object in
// DWLP_USER at WM_INITDIALOG and from then on dispatches each message through
// the object's message map. It is also the exception boundary: whatever a
// handler throws is reported there (AfxReportCurrentException) and never
// reaches the window manager.
//
// Commands go first to the dialog's own map (IDOK and IDCANCEL are in
// CDialog's: OnOK and OnCancel end the dialog), then to the application's,
// which is how a dialog without a handler of its own answers ID_HELP.

#include <windows.h>

#include "DataExchange.h"
#include "Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog until EndDialog and returns its result (IDOK, IDCANCEL,
    // ...). When the dialog cannot be made, says so in an error box and
    // returns -1.
    virtual INT_PTR DoModal();

    // Runs DoDataExchange: saveAndValidate TRUE reads the controls into the
    // fields, FALSE writes the fields into the controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    void EndDialog(int result) const { ::EndDialog(m_hWnd, result); }

    UINT GetTemplateId() const { return m_nIDTemplate; }

    // The innermost dialog running modally on this thread, or nullptr.
    static const CDialog* GetInnermostModal() { return s_innermost; }

protected:
    // Binds fields to controls; the base binds nothing.
    virtual void DoDataExchange(CDataExchange* pDX);
    // Shows or hides the ID_HELP button by whether anything answers
    // ID_HELP, then writes the fields into the controls. Returns TRUE to
    // leave the focus to the dialog manager.
    virtual BOOL OnInitDialog();
    // Reads the controls into the fields and ends the dialog with IDOK.
    virtual void OnOK();
    // Ends the dialog with IDCANCEL (Esc and the close box arrive here too).
    virtual void OnCancel();

    // Runs the dialog manager's own handling of the message being dispatched
    // and returns its result.
    LRESULT Default() override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Finds and runs the handler; false when there is none.
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool RouteCommand(UINT id, UINT code);
    bool HasCommandHandler(UINT id) const;
    HWND OwnerWindow() const;
    void CenterOnOwner() const;

    // Set while Default() hands a message to DefDlgProcW, which first offers
    // it to our dialog procedure again: that one call must decline it.
    bool m_declineNext = false;

    CDialog* m_outerModal = nullptr;
    static CDialog* s_innermost;
};
