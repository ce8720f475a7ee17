/*
 * Shows the system's open or save dialog through one structure that the constructor fills and
 * DoModal passes on. The structure points into the object's own strings, so those must stay in
 * place while it is used. The dialog writes the chosen path into m_path, where GetPathName reads
 * it.
 */
#include "FileDialog.h"

#include <cderr.h>

#include <cwchar>

#include "AppContext.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, HWND parent)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_defExt(lpszDefExt ? lpszDefExt : L""),
      m_filter(ConvertFilter(lpszFilter)),
      m_path(kPathChars, L'\0') {
    // The buffer starts as all NULs and at most kPathChars - 1 characters are copied, so a long
    // name is cut but still terminated.
    if (lpszFileName)
        std::wcsncpy(&m_path[0], lpszFileName, kPathChars - 1);

    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = &m_path[0];
    m_ofn.nMaxFile = kPathChars;
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    if (!m_ofn.hwndOwner)
        m_ofn.hwndOwner = ::GetActiveWindow();
    const BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    if (chosen)
        return IDOK;
    // FALSE means Cancel when the dialog reports no error of its own.
    const DWORD failure = ::CommDlgExtendedError();
    if (failure != 0)
        AfxMessageBox(FailureText(failure).c_str(), MB_ICONSTOP | MB_OK);
    // Clears any suggested or partly written name, so GetPathName returns an empty string after
    // Cancel; the pointer is taken anew in case assign moved the buffer.
    m_path.assign(kPathChars, L'\0');
    m_ofn.lpstrFile = &m_path[0];
    return IDCANCEL;
}

std::wstring CFileDialog::GetPathName() const { return std::wstring(m_path.c_str()); }

std::wstring CFileDialog::ConvertFilter(LPCWSTR lpszFilter) {
    std::wstring filter = lpszFilter ? lpszFilter : L"";
    if (filter.empty())
        return filter;
    // Text|*.txt becomes Text, NUL, *.txt, and the loop below adds the two closing NULs.
    for (wchar_t& c : filter) {
        if (c == L'|')
            c = L'\0';
    }
    // A filter written without its closing "||" still gets the double NUL.
    while (filter.size() < 2 || filter[filter.size() - 1] != L'\0' || filter[filter.size() - 2] != L'\0')
        filter.push_back(L'\0');
    return filter;
}

std::wstring CFileDialog::FailureText(DWORD commDlgError) {
    switch (commDlgError) {
    case FNERR_BUFFERTOOSMALL:
        return L"The file name is too long.";
    case FNERR_INVALIDFILENAME:
        return L"The file name is not valid.";
    case CDERR_MEMALLOCFAILURE:
    case CDERR_MEMLOCKFAILURE:
        return L"There is not enough memory to show the file dialog.";
    default: {
        wchar_t text[80];
        // Even an eight-digit code makes only 54 characters, which fits with the terminator.
        std::swprintf(text, sizeof text / sizeof text[0], L"The file dialog could not be shown (error 0x%04lX).",
                      static_cast<unsigned long>(commDlgError));
        return text;
    }
    }
}
