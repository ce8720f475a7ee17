#pragma once
// One run of Zelvane_Photo.exe, driven through its windows from outside the
// process. Every wait polls with a deadline; a missed deadline throws
// ScenarioFailure, and the destructor ends a program that is still running.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../utf8.h"

namespace e2e {

struct ScenarioFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ScenarioSkip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws ScenarioFailure with the message when the condition is false.
void Expect(bool condition, const std::string& message);

struct MessageBoxSeen {
    std::wstring caption;
    std::wstring text;
    bool ownedByMain = false;
    bool hasIcon = false;       // an icon control sits in the box
    std::string icon = "none";  // the system icon it shows on screen (SystemIconShown)
    std::string Describe() const;  // caption: "text"
};

struct SaveOutcome {
    bool fileDialogShown = true;  // false: a message box came instead
    bool overwritePrompted = false;
    MessageBoxSeen prompt;
    std::vector<MessageBoxSeen> boxes;  // after the save dialog closed
};

enum class Overwrite { NotExpected, Yes, NoThenCancel };

class ProgramSession {
public:
    explicit ProgramSession(const std::wstring& exePath);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    HWND Main() const { return m_main; }
    HANDLE Process() const { return m_process; }
    DWORD ProcessId() const { return m_pid; }

    // Visible top-level windows of the program, main dialog included.
    std::vector<HWND> Windows() const;
    HWND FindWindowOfClass(const wchar_t* className) const;

    std::wstring ControlText(int id) const;
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);
    SIZE PreviewSize() const;  // client size of control 1001

    // Posts a button click to the main dialog (does not wait).
    void PostClick(int id);

    // Open Picture: types `path` into the open dialog and returns every message
    // box shown until the program is idle again (each answered with OK).
    std::vector<MessageBoxSeen> OpenPicture(const std::wstring& path);
    void OpenAndCancel();
    // Open Picture timed: milliseconds from the open dialog's OK until the
    // size label reads `label` (polled every millisecond). The label must
    // change, so `label` must differ from what it showed before.
    double TimedOpen(const std::wstring& path, const std::wstring& label);
    SaveOutcome SavePicture(const std::wstring& path, Overwrite overwrite);
    // Clicks the button, reads the file dialog's type list, cancels it.
    std::vector<std::wstring> FileDialogFilters(int buttonId);
    // Types `path` into the save dialog, then cancels it.
    void SaveAndCancel(const std::wstring& path);

    // Answers boxes with OK until the main dialog is enabled, alone and idle.
    std::vector<MessageBoxSeen> DrainUntilIdle(DWORD timeoutMs = 10000);
    // The message box currently showing, waited for.
    HWND WaitForMessageBox(HWND owner, DWORD timeoutMs = 10000);
    MessageBoxSeen ReadMessageBox(HWND box) const;
    void Answer(HWND window, int id);  // posts WM_COMMAND id and waits until the window is gone

    bool Responsive(DWORD timeoutMs = 2000) const;
    bool IsRunning() const;
    // Waits for the process to end and returns its exit code.
    DWORD WaitForExit(DWORD timeoutMs = 10000);
    void Kill();

private:
    // The file dialog; or nullptr when `orBox` is set and a message box owned
    // by the main dialog comes first.
    HWND WaitForFileDialog(DWORD timeoutMs = 10000, bool orBox = false);
    void TypeIntoFileDialog(HWND dialog, const std::wstring& path);

    HANDLE m_job = nullptr;  // kills the program should the driver itself die
    HANDLE m_process = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_pid = 0;
    HWND m_main = nullptr;
};

// Polls `condition` every 50 ms until it holds or the time is up.
template <typename Condition>
bool PollUntil(DWORD timeoutMs, Condition condition) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
}

std::wstring ClassName(HWND window);
std::wstring WindowText(HWND window);

}  // namespace e2e
