/*
 * Runs modal dialogs by tying each CDialog to its window and turning window messages into handler
 * calls. DoModal passes the object to DialogProc, which sends messages through Dispatch, where
 * commands branch off to RouteCommand. m_current and m_declineNext link DialogProc with Default,
 * which lets a handler fall back on the system's handling. Running dialogs form a stack, headed by
 * s_innermost and linked by m_outerModal, that also supplies owners for nested dialogs.
 */
#include "Dialog.h"

#include <string>

#include "ExceptionBoundary.h"
#include "AppContext.h"

CDialog* CDialog::s_innermost = nullptr;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    // void OnOK()
    ON_COMMAND(IDOK, &CDialog::OnOK)
    // void OnCancel()
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
    // Linked before the window is made because OwnerWindow, called for the arguments below, reads
    // m_outerModal.
    m_outerModal = s_innermost;
    s_innermost = this;
    const INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), OwnerWindow(),
                                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    // Read at once, since later calls could overwrite the error code.
    const DWORD error = ::GetLastError();
    s_innermost = m_outerModal;
    m_outerModal = nullptr;
    m_hWnd = nullptr;
    if (result == -1) {
        const std::wstring text = L"A window of this program could not be opened (dialog " +
                                  std::to_wstring(m_nIDTemplate) + L", system error " + std::to_wstring(error) +
                                  L").";
        AfxMessageBox(text.c_str(), MB_ICONSTOP | MB_OK);
    }
    return result;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    // The Help button is offered only when something answers its command.
    if (HWND help = ::GetDlgItem(m_hWnd, ID_HELP)) {
        const bool enabled = HasCommandHandler(ID_HELP);
        ::ShowWindow(help, enabled ? SW_SHOW : SW_HIDE);
        ::EnableWindow(help, enabled);
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    // If reading the controls throws, EndDialog is not reached and the dialog stays open.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::Default() {
    // DefDlgProcW calls DialogProc again with this same message; without the flag the handler that
    // called Default would be entered again, without end.
    m_declineNext = true;
    const LRESULT result = ::DefDlgProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
    m_declineNext = false;
    return result;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        dialog->m_hWnd = hwnd;
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) find no object yet.
    if (!dialog)
        return FALSE;
    // Cleared on first use, so other messages sent while DefDlgProcW works are dispatched as
    // usual.
    if (dialog->m_declineNext) {
        dialog->m_declineNext = false;
        return FALSE;
    }
    // The last message for the window: both links are cut so that neither side reaches the other
    // afterwards.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        return FALSE;
    }

    // A handler can cause another message to arrive before it returns, so the outer one is kept
    // and put back for a later Default call.
    const CurrentMessage outer = dialog->m_current;
    dialog->m_current = {message, wParam, lParam};
    LRESULT result = 0;
    bool handled = false;
    try {
        handled = dialog->Dispatch(message, wParam, lParam, result);
    } catch (...) {
        AfxReportCurrentException();
        // Let the dialog manager finish the message (a WM_PAINT must still
        // be validated); a failed initialisation leaves the focus to it.
        handled = message == WM_INITDIALOG;
        result = TRUE;
    }
    dialog->m_current = outer;
    if (!handled)
        return FALSE;

    switch (message) {
    // These answer through the procedure's own return value.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return static_cast<INT_PTR>(result);
    // DWLP_MSGRESULT is written last because messages handled in between may set it too.
    default:
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

bool CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_INITDIALOG) {
        // Centring comes first, so an OnInitDialog that moves the window has the last word.
        CenterOnOwner();
        result = OnInitDialog();
        return true;
    }
    if (message == WM_COMMAND)
        return RouteCommand(LOWORD(wParam), HIWORD(wParam));
    const MessageMapEntry* entry = FindMessageEntry(message);
    if (!entry)
        return false;
    result = entry->invoke(this, wParam, lParam);
    return true;
}

bool CDialog::RouteCommand(UINT id, UINT code) {
    if (OnCmdMsg(id, code))
        return true;
    // Commands (not other notifications) go on to the application.
    CCmdTarget* target = AfxGetCommandTarget();
    // Code 1 marks an accelerator. An edit control's EN_CHANGE, for instance, stops here and
    // counts as unhandled.
    return (code == BN_CLICKED || code == 1) && target && target->OnCmdMsg(id, code);
}

bool CDialog::HasCommandHandler(UINT id) const {
    const CCmdTarget* target = AfxGetCommandTarget();
    // Looks in the same two places as RouteCommand without running anything, so the Help button
    // matches what a click would find.
    return FindCommandEntry(id, BN_CLICKED) || (target && target->FindCommandEntry(id, BN_CLICKED));
}

HWND CDialog::OwnerWindow() const {
    if (m_pParentWnd)
        return m_pParentWnd->m_hWnd;
    // A dialog opened from another is modal to it.
    if (m_outerModal)
        return m_outerModal->m_hWnd;
    const CWnd* mainWindow = AfxGetMainWnd();
    // A dialog that is itself the main window cannot be its own owner.
    if (mainWindow && mainWindow != this)
        return mainWindow->m_hWnd;
    return nullptr;
}

void CDialog::CenterOnOwner() const {
    // Templates give 0, 0: the framework centres dialogs on their owner, or
    // on the work area when there is none to centre on. A template asking
    // for placement of its own (DS_CENTER, DS_ABSALIGN) keeps it.
    const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    if (style & (DS_CENTER | DS_ABSALIGN))
        return;
    RECT window;
    if (!::GetWindowRect(m_hWnd, &window))
        return;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    RECT around = work;
    // A hidden or minimised owner gives no useful rectangle, so the work area stays the reference.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &around);
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    // An owner from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
    LONG x = around.left + (around.right - around.left - width) / 2;
    LONG y = around.top + (around.bottom - around.top - height) / 2;
    // Keep the whole dialog on the work area where it fits.
    if (x + width > work.right)
        x = work.right - width;
    if (y + height > work.bottom)
        y = work.bottom - height;
    // Left and top are checked last so they win for an oversized dialog: 1200 wide on a work area
    // from 0 to 1000 goes to -200, then back to 0, which keeps its upper left corner in view.
    if (x < work.left)
        x = work.left;
    if (y < work.top)
        y = work.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
