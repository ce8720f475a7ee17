#include "ExceptionBoundary.h"

#include <windows.h>

#include <exception>
#include <new>
#include <string>

#include "File.h"
#include "WideText.h"
#include "AppContext.h"

// Here, not in File.cpp, so that a program using files alone (the console
// converter) links no message-box, dialog or help code.
void CFileException::ReportError() const { AfxMessageBox(GetErrorMessage().c_str(), MB_ICONSTOP | MB_OK); }

namespace {

void ShowError(LPCWSTR text) {
    AfxMessageBox(text, MB_ICONSTOP | MB_OK);
}

void Report() {
    try {
        throw;
    } catch (const CFileException& error) {
        error.ReportError();
    } catch (const std::bad_alloc&) {
        ShowError(L"There is not enough memory to complete this command.");
    } catch (const std::exception& error) {
        std::wstring detail = WideFromUtf8(error.what());
        std::wstring text = L"This command could not be completed because of an error.";
        if (!detail.empty())
            text += L"\n\n" + detail;
        ShowError(text.c_str());
    } catch (...) {
        ShowError(L"This command could not be completed because of an unexpected error.");
    }
}

}  // namespace

void AfxReportCurrentException() noexcept {
    try {
        Report();
    } catch (...) {
        // Reporting itself failed (most likely for want of memory): a fixed
        // text needs no allocation of ours.
        ::MessageBoxW(nullptr, L"This command could not be completed because of an error.", nullptr,
                      MB_ICONSTOP | MB_OK | MB_TASKMODAL);
    }
}
