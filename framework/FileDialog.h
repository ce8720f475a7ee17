#pragma once
// The common file-open and file-save dialogs.

#include <windows.h>
#include <commdlg.h>

#include <string>

class CFileDialog {
public:
    // lpszFilter is pairs of description and pattern list, each followed by
    // "|", the whole ending with "||", e.g. "Text (*.txt)|*.txt|All Files (*.*)|*.*||".
    // lpszDefExt is appended when the user types a name without an extension.
    // The owner defaults to the active window.
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                HWND parent = nullptr);

    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK once the user chose a file; IDCANCEL when they cancelled, and also
    // after a failure of the dialog itself, which is first reported in an
    // error box.
    INT_PTR DoModal();

    // The chosen file's full path (empty before a successful DoModal).
    std::wstring GetPathName() const;

    // The "|"-separated filter in the NUL-separated form the system reads:
    // every "|" becomes a NUL and the result ends with two NULs (both inside
    // the returned string). Empty for an empty or null filter.
    static std::wstring ConvertFilter(LPCWSTR lpszFilter);

    // The message DoModal shows for a dialog failure code.
    static std::wstring FailureText(DWORD commDlgError);

    OPENFILENAMEW m_ofn{};

private:
    // Room for long paths: the system's limit for a path is 32,767 characters.
    static constexpr DWORD kPathChars = 32768;

    BOOL m_bOpenFileDialog;
    std::wstring m_defExt;
    std::wstring m_filter;
    std::wstring m_path;  // kPathChars characters, NUL-terminated
};
