/*
 * Starts the program as a child process and drives its dialogs from outside with window messages.
 * The constructor must find the main dialog first, because the other methods use its handle to
 * click buttons, read controls and recognise the windows it owns. Clicks are posted, and polling
 * then finds the file dialog or message box they bring up. Opening and saving end in
 * DrainUntilIdle, which collects and dismisses message boxes until the main dialog is usable
 * again. Broken expectations surface as ScenarioFailure.
 */
#include "program_session.h"

#include "screen.h"

namespace e2e {

namespace {

constexpr wchar_t kMainCaption[] = L"Zelvane Photo Importer";
constexpr int kFileNameBox = 0x47C;  // cmb13: the file-name combo box of the common file dialogs
constexpr int kMessageBoxText = 0xFFFF;

// File dialogs share the class #32770 with message boxes, so the class alone cannot tell them
// apart; the text control decides.
bool IsMessageBoxWindow(HWND window) {
    return ClassName(window) == L"#32770" && GetDlgItem(window, kMessageBoxText) != nullptr;
}

// A box just created may not have painted yet: look for a while.
std::string IconOnScreen(HWND iconControl) {
    std::string shown = "none";
    // The lambda stores each result as well as testing it, so after two seconds without an icon
    // the function returns "none".
    PollUntil(2000, [&] {
        RECT area{};
        GetClientRect(iconControl, &area);
        // A null target window converts the rectangle from client to screen coordinates.
        MapWindowPoints(iconControl, nullptr, reinterpret_cast<POINT*>(&area), 2);
        return (shown = SystemIconShown(area)) != "none";
    });
    return shown;
}

}  // namespace

void Expect(bool condition, const std::string& message) {
    if (!condition)
        throw ScenarioFailure(message);
}

std::wstring ClassName(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// Text longer than 1023 characters is cut off. A timeout gives a marker string instead of an
// exception, so callers that compare or poll just see text that does not match.
std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR result = 0;
    // WM_GETTEXT crosses the process boundary; a hung program must not hang us.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 3000, &result))
        return L"<no answer>";
    return text;
}

std::string MessageBoxSeen::Describe() const {
    return Utf8(caption) + ": \"" + Utf8(text) + "\"";
}

ProgramSession::ProgramSession(const std::wstring& exePath) {
    // The program's own folder becomes its working directory: C:\app\tool.exe starts in C:\app.
    std::wstring folder = exePath.substr(0, exePath.find_last_of(L'\\'));
    // The quotes keep a path with spaces together as one argument. The string is not const because
    // CreateProcessW may write to its command line buffer.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    // The program must not outlive the driver: in a job that dies with our
    // handle to it, and with its standard handles on NUL, so that it never
    // holds the wrapper's output pipe open.
    m_job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (m_job)
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // The TRUE makes the NUL handle inheritable; without it the child could not use the handle it
    // is given.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (nul != INVALID_HANDLE_VALUE) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    }
    PROCESS_INFORMATION info{};
    // The process starts suspended so that it joins the job before it runs any code; processes it
    // starts later then normally belong to the job too.
    const BOOL started = CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr,
                                        nul != INVALID_HANDLE_VALUE, CREATE_SUSPENDED, nullptr, folder.c_str(),
                                        &startup, &info);
    // Taken before CloseHandle, which could overwrite the error code.
    const DWORD error = GetLastError();
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!started)
        throw ScenarioFailure("cannot start " + Utf8(exePath) + " (error " + std::to_string(error) + ")");
    m_process = info.hProcess;
    m_thread = info.hThread;
    m_pid = info.dwProcessId;
    if (m_job)
        AssignProcessToJobObject(m_job, m_process);
    ResumeThread(m_thread);

    // Polling also stops when the process ends, so a true result does not prove that the dialog
    // was found. That is why the exit check comes before the check of m_main.
    const bool found = PollUntil(30000, [&] {
        for (HWND window : Windows()) {
            if (ClassName(window) == L"#32770" && WindowText(window) == kMainCaption) {
                m_main = window;
                return true;
            }
        }
        return !IsRunning();
    });
    if (!IsRunning()) {
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        throw ScenarioFailure("the program ended before showing its dialog (exit code " + std::to_string(code) + ")");
    }
    if (!found || !m_main) {
        Kill();
        throw ScenarioFailure("no \"Zelvane Photo Importer\" dialog within 30 s");
    }
    // Wait until the dialog has finished initialising and pumps messages.
    Expect(Responsive(10000), "the main dialog does not answer messages");
}

// The process is ended while m_process is still open, since IsRunning and Kill both need it.
// Closing the job comes last and ends whatever is still running inside it.
ProgramSession::~ProgramSession() {
    if (IsRunning())
        Kill();
    if (m_thread)
        CloseHandle(m_thread);
    if (m_process)
        CloseHandle(m_process);
    if (m_job)
        CloseHandle(m_job);
}

// Returns the visible top-level windows of the process; child controls and hidden windows are left
// out. The callback cannot capture anything, as EnumWindows takes a plain function pointer, so the
// process id and the result list travel through the LPARAM.
std::vector<HWND> ProgramSession::Windows() const {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{m_pid, {}};
    EnumWindows(
        [](HWND window, LPARAM param) WINAPI -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == s->pid && IsWindowVisible(window))
                s->found.push_back(window);
            // TRUE continues the enumeration; FALSE would stop it at this window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ProgramSession::FindWindowOfClass(const wchar_t* className) const {
    for (HWND window : Windows())
        if (ClassName(window) == className)
            return window;
    return nullptr;
}

std::wstring ProgramSession::ControlText(int id) const {
    HWND control = GetDlgItem(m_main, id);
    Expect(control != nullptr, "the main dialog has no control " + std::to_string(id));
    return WindowText(control);
}

// Only BST_CHECKED counts as true. The indeterminate state gives false, and so does a control that
// does not answer, because state then stays 0.
bool ProgramSession::Checked(int id) const {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(GetDlgItem(m_main, id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 3000, &state);
    return state == BST_CHECKED;
}

void ProgramSession::SetChecked(int id, bool checked) {
    HWND box = GetDlgItem(m_main, id);
    Expect(box != nullptr, "the main dialog has no check box " + std::to_string(id));
    if (Checked(id) != checked) {
        DWORD_PTR ignored = 0;
        // BM_CLICK makes the button notify its parent as a user's click does; BM_SETCHECK would
        // change the mark without running the program's handler.
        SendMessageTimeoutW(box, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 3000, &ignored);
    }
    Expect(Checked(id) == checked, "check box " + std::to_string(id) + " did not follow a click");
}

SIZE ProgramSession::PreviewSize() const {
    RECT r{};
    GetClientRect(GetDlgItem(m_main, 1001), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void ProgramSession::PostClick(int id) {
    // Posted, not sent: the handler runs a modal window and would block us.
    PostMessageW(m_main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_main, id)));
}

// Accepts only a dialog that is owned by the main dialog and has a file-name box. With orBox, a
// message box owned by the main dialog also ends the wait and gives nullptr, so callers that leave
// orBox false need no null check: a timeout throws.
HWND ProgramSession::WaitForFileDialog(DWORD timeoutMs, bool orBox) {
    HWND dialog = nullptr;
    bool boxFirst = false;
    const bool found = PollUntil(timeoutMs, [&] {
        for (HWND window : Windows()) {
            if (orBox && IsMessageBoxWindow(window) && GetWindow(window, GW_OWNER) == m_main) {
                boxFirst = true;
                return true;
            }
            if (window != m_main && ClassName(window) == L"#32770" && GetWindow(window, GW_OWNER) == m_main &&
                GetDlgItem(window, kFileNameBox) != nullptr) {
                dialog = window;
                return true;
            }
        }
        return false;
    });
    if (!found) {
        std::string seen;
        for (HWND window : Windows())
            if (window != m_main)
                seen += " [" + Utf8(ClassName(window)) + " \"" + Utf8(WindowText(window)) + "\"]";
        throw ScenarioFailure("no file dialog appeared; other windows:" + (seen.empty() ? std::string(" none") : seen));
    }
    if (boxFirst)
        return nullptr;
    Expect(!IsWindowEnabled(m_main), "the file dialog is not modal: the main dialog stays enabled");
    return dialog;
}

// The text is sent, so it is in place before the OK command is handled. OK itself is posted,
// because handling it can raise an overwrite prompt that would hold up a sent message.
void ProgramSession::TypeIntoFileDialog(HWND dialog, const std::wstring& path) {
    HWND nameBox = GetDlgItem(dialog, kFileNameBox);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 3000, &ignored);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

std::vector<MessageBoxSeen> ProgramSession::OpenPicture(const std::wstring& path) {
    PostClick(1000);
    HWND dialog = WaitForFileDialog();
    TypeIntoFileDialog(dialog, path);
    // A hidden dialog counts as closed, since the window may disappear from view before it is
    // destroyed.
    Expect(PollUntil(10000, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }),
           "the open dialog did not close after OK on " + Utf8(path));
    return DrainUntilIdle();
}

// Measures from just before the path is entered until control 1002 shows the label, so the closing
// of the file dialog is included. The label must differ from the text already shown, or the first
// reading ends the measurement at once.
double ProgramSession::TimedOpen(const std::wstring& path, const std::wstring& label) {
    PostClick(1000);
    HWND dialog = WaitForFileDialog();
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    TypeIntoFileDialog(dialog, path);
    for (;;) {
        // Read first, then take the time: reading the label waits while the program is busy.
        const bool done = ControlText(1002) == label;
        QueryPerformanceCounter(&now);
        // Ticks become milliseconds: 25,000 ticks at 10,000,000 per second are 2.5 ms.
        const double ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        if (done)
            return ms;
        Expect(ms < 30000, "the label did not become " + Utf8(label) + " after opening " + Utf8(path));
        Expect(IsRunning(), "the program ended unexpectedly");
        Sleep(1);
    }
}

void ProgramSession::OpenAndCancel() {
    PostClick(1000);
    Answer(WaitForFileDialog(), IDCANCEL);
}

// There are two courses: a message box appears instead of the file dialog and is collected, or the
// path is entered and overwrite prompts are answered until the dialog closes. Boxes that come
// after that end up in outcome.boxes.
SaveOutcome ProgramSession::SavePicture(const std::wstring& path, Overwrite overwrite) {
    SaveOutcome outcome;
    PostClick(1003);
    HWND dialog = WaitForFileDialog(10000, true);
    if (!dialog) {
        outcome.fileDialogShown = false;
        outcome.boxes = DrainUntilIdle();
        return outcome;
    }
    TypeIntoFileDialog(dialog, path);
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (IsWindow(dialog) && IsWindowVisible(dialog)) {
        Expect(GetTickCount64() < deadline, "the save dialog did not close after OK on " + Utf8(path));
        for (HWND window : Windows()) {
            // An overwrite prompt is owned by the file dialog. Boxes owned by the main dialog are
            // left for DrainUntilIdle.
            if (!IsMessageBoxWindow(window) || GetWindow(window, GW_OWNER) != dialog)
                continue;
            outcome.overwritePrompted = true;
            outcome.prompt = ReadMessageBox(window);
            if (overwrite == Overwrite::NoThenCancel) {
                Answer(window, IDNO);
                // No must leave the save dialog open. The pause gives a wrong close time to happen
                // before the check, and the dialog is then cancelled separately.
                Sleep(300);
                Expect(IsWindow(dialog) && IsWindowVisible(dialog), "answering No closed the save dialog");
                Answer(dialog, IDCANCEL);
            } else {
                Answer(window, IDYES);
            }
            // The window list was taken before the answer and is now out of date, so the outer
            // loop fetches a new one.
            break;
        }
        Sleep(50);
    }
    outcome.boxes = DrainUntilIdle();
    return outcome;
}

std::vector<std::wstring> ProgramSession::FileDialogFilters(int buttonId) {
    PostClick(buttonId);
    HWND dialog = WaitForFileDialog();
    HWND types = GetDlgItem(dialog, 0x470);  // cmb1: the file-type list
    std::vector<std::wstring> filters;
    DWORD_PTR count = 0;
    if (types)
        SendMessageTimeoutW(types, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 3000, &count);
    for (DWORD_PTR i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        DWORD_PTR length = 0;
        SendMessageTimeoutW(types, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 3000, &length);
        // The buffer holds 511 characters and the terminator. A longer entry, or an error result,
        // which is huge as an unsigned value, adds an empty string, so later filters keep their
        // positions.
        if (length < 512)
            SendMessageTimeoutW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 3000, &length);
        filters.push_back(text);
    }
    Answer(dialog, IDCANCEL);
    return filters;
}

void ProgramSession::SaveAndCancel(const std::wstring& path) {
    PostClick(1003);
    HWND dialog = WaitForFileDialog();
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, kFileNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                        SMTO_ABORTIFHUNG, 3000, &ignored);
    Answer(dialog, IDCANCEL);
}

// Idle means three quiet rounds in a row, about 100 ms apart. One disturbance starts the count
// again: quiet, quiet, box, quiet, quiet, quiet ends only after the sixth round. This catches a
// box that appears shortly after another closes.
std::vector<MessageBoxSeen> ProgramSession::DrainUntilIdle(DWORD timeoutMs) {
    std::vector<MessageBoxSeen> seen;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    int quietRounds = 0;
    while (quietRounds < 3) {
        if (GetTickCount64() >= deadline) {
            std::string windows;
            for (HWND window : Windows())
                if (window != m_main)
                    windows += " [" + Utf8(ClassName(window)) + " \"" + Utf8(WindowText(window)) + "\"]";
            throw ScenarioFailure("the program did not come back to its idle dialog; other windows:" +
                                  (windows.empty() ? std::string(" none") : windows));
        }
        Expect(IsRunning(), "the program ended unexpectedly");
        // A modal window disables its owner, so this also notices one that is not visible yet.
        bool quiet = IsWindowEnabled(m_main) != FALSE;
        for (HWND window : Windows()) {
            if (window == m_main)
                continue;
            // Windows other than message boxes are not answered; they keep the round from being
            // quiet until they close or the deadline throws.
            quiet = false;
            if (IsMessageBoxWindow(window)) {
                // The box must be read before it is answered, because its controls are gone once
                // it closes.
                seen.push_back(ReadMessageBox(window));
                Answer(window, IDOK);
            }
        }
        if (quiet && Responsive())
            ++quietRounds;
        else
            quietRounds = 0;
        Sleep(100);
    }
    return seen;
}

// A null owner accepts a message box with any owner. The box is left open for the caller to read
// and answer.
HWND ProgramSession::WaitForMessageBox(HWND owner, DWORD timeoutMs) {
    HWND box = nullptr;
    PollUntil(timeoutMs, [&] {
        for (HWND window : Windows())
            if (IsMessageBoxWindow(window) && (!owner || GetWindow(window, GW_OWNER) == owner)) {
                box = window;
                return true;
            }
        return false;
    });
    Expect(box != nullptr, "no message box appeared");
    return box;
}

MessageBoxSeen ProgramSession::ReadMessageBox(HWND box) const {
    MessageBoxSeen seen;
    seen.caption = WindowText(box);
    seen.text = WindowText(GetDlgItem(box, kMessageBoxText));
    seen.ownedByMain = GetWindow(box, GW_OWNER) == m_main;
    // The icon control: id 0x14 on Windows, 0x440 in Wine's template.
    for (int iconId : {0x14, 0x440}) {
        HWND icon = GetDlgItem(box, iconId);
        if (icon && IsWindowVisible(icon)) {
            DWORD_PTR handle = 0;
            SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &handle);
            // Both ids are tried, and an icon found under one is not undone by an empty control
            // under the other.
            seen.hasIcon = seen.hasIcon || handle != 0;
            if (handle != 0)
                seen.icon = IconOnScreen(icon);
        }
    }
    return seen;
}

// PostMessageW returns without waiting for the command to be handled, so the poll confirms the
// effect: the window must be gone or hidden within 10 seconds.
void ProgramSession::Answer(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    Expect(PollUntil(10000, [&] { return !IsWindow(window) || !IsWindowVisible(window); }),
           "window \"" + Utf8(WindowText(window)) + "\" did not close on command " + std::to_string(id));
}

// WM_NULL has no effect of its own, so an answer shows only that the dialog's thread is handling
// messages.
bool ProgramSession::Responsive(DWORD timeoutMs) const {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(m_main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &ignored) != 0;
}

bool ProgramSession::IsRunning() const {
    // A wait of zero returns at once, and WAIT_TIMEOUT means that the process has not ended.
    // Before a process exists the result is false.
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

DWORD ProgramSession::WaitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) {
        // The program is ended before the failure is reported, so a timed-out wait does not leave
        // it running.
        Kill();
        throw ScenarioFailure("the program was still running " + std::to_string(timeoutMs / 1000) + " s later");
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return code;
}

void ProgramSession::Kill() {
    if (!IsRunning())
        return;
    TerminateProcess(m_process, 199);
    // TerminateProcess only starts the ending, so this waits up to 10 seconds for the process to
    // be really gone. An exit code of 199 marks a process ended here.
    WaitForSingleObject(m_process, 10000);
}

}  // namespace e2e
