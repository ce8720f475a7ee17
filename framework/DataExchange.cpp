/*
 * Moves values between a dialog's fields and its controls, with m_bSaveAndValidate choosing the
 * direction. Each exchange first gets its control from PrepareCtrl, so a missing id throws before
 * that field or control is changed.
 */
#include "DataExchange.h"

#include <stdexcept>
#include <string>

#include "Wnd.h"

HWND CDataExchange::PrepareCtrl(int id) const {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control)
        throw std::logic_error("the dialog has no control with id " + std::to_string(id));
    return control;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    control.m_hWnd = pDX->PrepareCtrl(id);
}

void DDX_Text(CDataExchange* pDX, int id, std::wstring& value) {
    HWND control = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextW(control, value.c_str());
        return;
    }
    const int length = ::GetWindowTextLengthW(control);
    // The extra character is for the terminator GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, text.data(), length + 1);
    // The count really copied cuts off the terminator, and can be smaller than the length asked
    // for first.
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    value = std::move(text);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    HWND control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}
