// The application and dialog half of the framework, run under Wine with a
// display: message maps, modal dialogs and their endings, command routing to
// the application, data exchange, the bitmap static and the exception
// boundary around every message.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dialog.h"
#include "File.h"
#include "MessageMap.h"
#include "Static.h"
#include "WinApp.h"
#include "app_framework_test_resource.h"

namespace {

// ---------------------------------------------------------------------------
// The application object of this test program.

class TestApp : public CWinApp {
public:
    // The one instance is a global, so help is switched on during static initialisation, ahead of
    // the tests below.
    TestApp() { EnableHtmlHelp(); }
    // Reached through the ID_HELP entry of the map below, either from the application's own
    // routing or from a dialog that has no handler for it.
    void OnTestHelp() { ++helpCommands; }
    // Passes the key on from a public method, so a test needs no access to SetRegistryKey itself.
    void NameRegistryKey(LPCWSTR key) { SetRegistryKey(key); }

    // Runs up over the whole program and is not reset between tests, so a test has to compare it
    // with the value it read beforehand.
    int helpCommands = 0;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_HELP, &TestApp::OnTestHelp)
END_MESSAGE_MAP()

TestApp theTestApp;

// ---------------------------------------------------------------------------
// Answers every message box this thread shows, recording its caption and
// text, so a test can check what the user would have been told.

struct ShownBox {
    std::wstring caption;
    std::wstring text;
    bool hasIcon;
};

// Works for as long as the object lives: a CBT hook on the creating thread sees each window about
// to be activated, records it if it is a message box, and posts the OK that closes it. The hook
// finds its catcher through one static pointer, so keep a single catcher alive at a time; a second
// would take over the records and clear the pointer when it goes.
class MessageBoxCatcher {
public:
    // The pointer is set before the hook goes in, so the hook never runs without a catcher to
    // record into. The hook is bound to the current thread: a message box opened by another thread
    // would stay open and wait for a user.
    MessageBoxCatcher() {
        s_current = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, &MessageBoxCatcher::Hook, nullptr, ::GetCurrentThreadId());
    }
    ~MessageBoxCatcher() {
        ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    // A copy would remove the same hook a second time and clear s_current while the first object
    // is still recording.
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    std::vector<ShownBox> boxes;

private:
    // Called by the system just before a window is activated, with its handle in wParam. By then
    // the box has its caption, text and icon, so they can be read here.
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_ACTIVATE && s_current) {
            HWND window = reinterpret_cast<HWND>(wParam);
            // A message box keeps its text in static 0xFFFF; our dialogs have none.
            if (HWND textControl = ::GetDlgItem(window, 0xFFFF)) {
                // Longer strings are cut to fit, the caption at 255 characters and the text at
                // 1023, which matters to a test that searches for something near the end.
                wchar_t caption[256] = L"";
                wchar_t text[1024] = L"";
                ::GetWindowTextW(window, caption, 256);
                ::GetWindowTextW(textControl, text, 1024);
                // Recorded first and answered second. The OK is posted rather than sent, so the
                // box finishes its activation and closes from its own message loop.
                s_current->boxes.push_back({caption, text, HasIcon(window)});
                ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
        }
        // A non-zero result from a CBT hook would forbid the activation, so the answer is left to
        // the next hook in the chain.
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // Message boxes show their icon in a static control with SS_ICON (which
    // stays, empty, in a box without one); which icon it is cannot be read
    // back, only whether there is one.
    static bool HasIcon(HWND box) {
        for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = L"";
            ::GetClassNameW(child, className, 32);
            // The type sits in the low bits of the style beside unrelated flags, hence the mask:
            // SS_ICON with SS_NOTIFY is 0x0103, and 0x0103 & 0x1F gives 3, which is SS_ICON. The
            // icon handle is asked for last, because an empty icon control passes the first two
            // checks.
            if (lstrcmpiW(className, L"Static") == 0 && (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                ::SendMessageW(child, STM_GETICON, 0, 0))
                return true;
        }
        return false;
    }

    HHOOK m_hook = nullptr;
    // A hook procedure is a plain callback with no parameter for user data, so the current catcher
    // has to be reachable from static storage.
    static MessageBoxCatcher* s_current;
};

MessageBoxCatcher* MessageBoxCatcher::s_current = nullptr;

// ---------------------------------------------------------------------------
// A dialog whose behaviour each test fills in.

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_TEST_DIALOG) {}

    // Both callbacks are optional. onInit runs once the controls have been filled from the fields,
    // onRun on each click of IDC_T_BUTTON.
    std::function<void(TestDialog&)> onInit;
    std::function<void(TestDialog&)> onRun;

    // These two are exchanged with the controls, so a test may set them before DoModal and read
    // the user's input from them afterwards.
    std::wstring text = L"initial text";
    int checked = 1;
    int runs = 0;
    UINT sysCommand = 0;
    LPARAM sysCommandParam = 0;

    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
    // During initialisation the dialog itself is not shown yet, so
    // IsWindowVisible would say false for every control.
    bool Shown(int id) const { return (::GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Posting leaves the message in the queue until the modal loop fetches it. Used from onInit,
    // this means it takes effect after initialisation is complete, and several posts are handled
    // in the order they were made.
    void Post(UINT message, WPARAM wParam, LPARAM lParam = 0) const {
        ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    // Looks like a button click to the message map, except that lParam is 0 where a real button
    // would pass its window handle.
    void PostCommand(int id) const { Post(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

protected:
    // One function serves both directions; pDX decides whether the fields are written to the
    // controls or read back from them. A new field therefore needs one line here and no separate
    // load and store code.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, IDC_T_TEXT, text);
        DDX_Check(pDX, IDC_T_CHECK, checked);
    }
    // The base class comes first because it moves the fields into the controls; onInit can then
    // inspect them or type over them. Returning TRUE leaves the initial focus to the system.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    // Counted before the callback, so onRun sees 1 on the first click, and the count stands even
    // if the callback throws. The exception test depends on both.
    void OnRun() {
        ++runs;
        if (onRun)
            onRun(*this);
    }
    // Recorded before the base class is called, as SC_CLOSE goes on from there to close the
    // dialog.
    void OnSysCommand(UINT nID, LPARAM lParam) {
        sysCommand = nID;
        sysCommandParam = lParam;
        CDialog::OnSysCommand(nID, lParam);
    }

    DECLARE_MESSAGE_MAP()
};

// ID_HELP is left out on purpose of the help test below: with an entry here the command would stop
// at the dialog and not reach the application.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
    ON_WM_SYSCOMMAND()
    ON_BN_CLICKED(IDC_T_BUTTON, &TestDialog::OnRun)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// Message maps without windows.

class BaseTarget : public CCmdTarget {
public:
    // Handlers append their name here, so the tests can check both which handler ran and in what
    // order.
    std::vector<std::string> calls;
    void OnFirst() { calls.push_back("base first"); }
    void OnSecond() { calls.push_back("base second"); }
    void OnPaint() { calls.push_back("base paint"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
    ON_COMMAND(1, &BaseTarget::OnFirst)
    ON_COMMAND(2, &BaseTarget::OnSecond)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
public:
    void OnFirstAgain() { calls.push_back("derived first"); }
    void OnSysCommand(UINT nID, LPARAM lParam) {
        calls.push_back("syscommand " + std::to_string(nID) + " " + std::to_string(lParam));
    }
    DECLARE_MESSAGE_MAP()
};

// Command 1 is in both maps, command 2 in the base map alone and command 3 in neither, which gives
// the lookup test its three outcomes.
BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_COMMAND(1, &DerivedTarget::OnFirstAgain)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(MessageMap, OwnClassIsSearchedBeforeItsBase) {
    DerivedTarget target;
    EXPECT_TRUE(target.OnCmdMsg(1, BN_CLICKED));
    EXPECT_TRUE(target.OnCmdMsg(2, BN_CLICKED));
    EXPECT_FALSE(target.OnCmdMsg(3, BN_CLICKED));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"derived first", "base second"}));
}

// The second argument is the notification code, the high word of WM_COMMAND's wParam. A menu gives
// 0, the same as BN_CLICKED, and an accelerator gives 1, so both must run the handler, while
// BN_SETFOCUS (6) must not.
TEST(MessageMap, AcceleratorsCountAsCommandsButOtherNotificationsDoNot) {
    DerivedTarget target;
    EXPECT_TRUE(target.OnCmdMsg(2, 1));
    EXPECT_FALSE(target.OnCmdMsg(2, BN_SETFOCUS));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"base second"}));
}

TEST(MessageMap, WindowMessagesAreFoundThroughTheBaseAndDecoded) {
    DerivedTarget target;
    const MessageMapEntry* paint = target.FindMessageEntry(WM_PAINT);
    const MessageMapEntry* sysCommand = target.FindMessageEntry(WM_SYSCOMMAND);
    // Fatal checks, because both pointers are used further down.
    ASSERT_NE(paint, nullptr);
    ASSERT_NE(sysCommand, nullptr);
    EXPECT_EQ(target.FindMessageEntry(WM_QUERYDRAGICON), nullptr);
    // A command entry is never taken for a window message.
    EXPECT_EQ(target.FindMessageEntry(WM_COMMAND), nullptr);
    paint->invoke(&target, 0, 0);
    // Calls the entry directly, with no window involved. 0x0013 is 19, and 0x00250011 is 37 *
    // 65536 + 17 = 2424849, so the recorded text shows that both parameters arrive whole.
    sysCommand->invoke(&target, 0x0013, 0x00250011);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"base paint", "syscommand 19 2424849"}));
}

// ---------------------------------------------------------------------------
// Modal dialogs.

TEST(Dialog, InitialisationWritesTheFieldsAndOkReadsTheControlsBack) {
    TestDialog dialog;
    std::wstring shownText;
    // Neither check state is -1, so the comparison below fails if onInit did not run.
    LRESULT shownCheck = -1;
    dialog.onInit = [&](TestDialog& d) {
        wchar_t buffer[64] = L"";
        ::GetWindowTextW(d.Item(IDC_T_TEXT), buffer, 64);
        // Copied out while the dialog is open, since its controls no longer exist once DoModal has
        // returned.
        shownText = buffer;
        shownCheck = ::SendMessageW(d.Item(IDC_T_CHECK), BM_GETCHECK, 0, 0);
        // What the user then does: a new text, the box cleared, OK.
        ::SetWindowTextW(d.Item(IDC_T_TEXT), L"typed");
        ::SendMessageW(d.Item(IDC_T_CHECK), BM_SETCHECK, BST_UNCHECKED, 0);
        d.PostCommand(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shownText, L"initial text");
    EXPECT_EQ(shownCheck, BST_CHECKED);
    EXPECT_EQ(dialog.text, L"typed");
    EXPECT_EQ(dialog.checked, 0);
    // The handle must be cleared once the window is destroyed, so that the object does not go on
    // pointing at a dead window.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Dialog, CancelEscAndTheCloseBoxEndWithIdCancelThoughCancelIsHidden) {
    struct Case {
        const char* name;
        std::function<void(TestDialog&)> act;
    };
    // Each case takes a different path to the same result. Esc is posted as a key press, with
    // lParam 0x00010001 meaning repeat count 1 and scan code 1, and so needs the modal loop to
    // translate dialog keys.
    const Case cases[] = {
        {"IDCANCEL", [](TestDialog& d) { d.PostCommand(IDCANCEL); }},
        {"Esc", [](TestDialog& d) { d.Post(WM_KEYDOWN, VK_ESCAPE, 0x00010001); }},
        {"WM_CLOSE", [](TestDialog& d) { d.Post(WM_CLOSE, 0); }},
        // Our OnSysCommand hands SC_CLOSE on to the system's handling.
        {"SC_CLOSE", [](TestDialog& d) { d.Post(WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(5, 7)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog;
        bool cancelHidden = false;
        dialog.onInit = [&](TestDialog& d) {
            cancelHidden = !d.Shown(IDCANCEL);
            c.act(d);
        };
        dialog.checked = 0;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(cancelHidden);
        // Of the four cases this one alone is posted as WM_SYSCOMMAND. The uneven pair 5 and 7
        // would show up swapped or lost coordinates.
        if (std::string(c.name) == "SC_CLOSE") {
            EXPECT_EQ(dialog.sysCommand, static_cast<UINT>(SC_CLOSE));
            EXPECT_EQ(dialog.sysCommandParam, MAKELPARAM(5, 7));
        }
    }
}

TEST(Dialog, AClickReachesTheDialogsOwnHandler) {
    TestDialog dialog;
    dialog.onInit = [](TestDialog& d) { d.PostCommand(IDC_T_BUTTON); };
    // 77 is neither IDOK (1) nor IDCANCEL (2), so this result can be traced to the handler's own
    // EndDialog.
    dialog.onRun = [](TestDialog& d) { d.EndDialog(77); };
    EXPECT_EQ(dialog.DoModal(), 77);
    EXPECT_EQ(dialog.runs, 1);
}

TEST(Dialog, HelpGoesToTheApplicationWhenTheDialogHasNoHandler) {
    TestDialog dialog;
    bool helpShown = false;
    dialog.onInit = [&](TestDialog& d) {
        helpShown = d.Shown(ID_HELP) && ::IsWindowEnabled(d.Item(ID_HELP));
        // The order matters: help is queued ahead of cancel, so it is handled while the dialog is
        // still running.
        d.PostCommand(ID_HELP);
        d.PostCommand(IDCANCEL);
    };
    const int before = theTestApp.helpCommands;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(helpShown);
    EXPECT_EQ(theTestApp.helpCommands, before + 1);
}

TEST(Dialog, InnermostModalIsTheRunningDialog) {
    TestDialog dialog;
    const CDialog* innermost = nullptr;
    dialog.onInit = [&](TestDialog& d) {
        // Has to be asked while the dialog runs; after DoModal the answer must be back to null, as
        // checked below.
        innermost = CDialog::GetInnermostModal();
        d.PostCommand(IDCANCEL);
    };
    dialog.DoModal();
    EXPECT_EQ(innermost, &dialog);
    EXPECT_EQ(CDialog::GetInnermostModal(), nullptr);
}

TEST(Dialog, AMissingTemplateIsReportedAndGivesMinusOne) {
    // Must exist before DoModal, or the error box would wait for somebody to press OK.
    MessageBoxCatcher catcher;
    CDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_NE(catcher.boxes[0].text.find(L"could not be opened"), std::wstring::npos) << catcher.boxes[0].text;
    EXPECT_EQ(catcher.boxes[0].caption, AfxGetAppName());
}

// Whatever a handler throws is reported once, and the dialog carries on.
TEST(ExceptionBoundary, EveryExceptionBecomesOneMessageAndTheDialogLivesOn) {
    // Built outside the table so that the thrown copy and the expected text come from the same
    // object.
    const CFileException fileError(CFileException::accessDenied, ERROR_ACCESS_DENIED, L"C:\\out\\a.zlv");
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::wstring expectedPart;
    };
    const Case cases[] = {
        {"CFileException", [&] { throw fileError; }, fileError.GetErrorMessage()},
        {"runtime_error", [] { throw std::runtime_error("the widget broke"); }, L"the widget broke"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, L"not enough memory"},
        {"not a std::exception", [] { throw 42; }, L"unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new catcher and dialog for each case, so the box count and runs both start at zero.
        MessageBoxCatcher catcher;
        TestDialog dialog;
        // Both clicks are queued in advance. The first finds runs at 1 and throws; the second
        // finds 2 and ends the dialog with 55, a result that can be reached only if the dialog
        // outlives the exception.
        dialog.onInit = [](TestDialog& d) {
            d.PostCommand(IDC_T_BUTTON);
            d.PostCommand(IDC_T_BUTTON);
        };
        dialog.onRun = [&](TestDialog& d) {
            if (d.runs == 1)
                c.raise();
            else
                d.EndDialog(55);  // still answering after the failure
        };
        EXPECT_EQ(dialog.DoModal(), 55);
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_NE(catcher.boxes[0].text.find(c.expectedPart), std::wstring::npos) << catcher.boxes[0].text;
        EXPECT_EQ(catcher.boxes[0].caption, AfxGetAppName());
        EXPECT_TRUE(catcher.boxes[0].hasIcon);
    }
}

// ---------------------------------------------------------------------------
// Data exchange and the bitmap static, inside a running dialog.

TEST(DataExchange, ControlAttachesAndAMissingControlIsAnError) {
    TestDialog dialog;
    CStatic preview;
    bool missingThrew = false;
    dialog.onInit = [&](TestDialog& d) {
        CDataExchange exchange(&d, FALSE);
        DDX_Control(&exchange, IDC_T_PREVIEW, preview);
        int value = 0;
        // Caught inside onInit, because an exception leaving it would reach the framework's
        // boundary and raise a message box that no catcher here would answer.
        try {
            DDX_Check(&exchange, 4242, value);
        } catch (const std::logic_error&) {
            missingThrew = true;
        }
        EXPECT_EQ(preview.m_hWnd, d.Item(IDC_T_PREVIEW));
        d.PostCommand(IDCANCEL);
    };
    dialog.DoModal();
    EXPECT_TRUE(missingThrew);
}

// Makes an uninitialised-by-us bitmap for checks of size and lifetime, which is why the pixel
// pointer is dropped. The negative height asks for rows from the top down, and 24 bits per pixel
// need no colour table.
OwnedBitmap MakeBitmap(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    return OwnedBitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
}

// GetObjectType returns 0 for a handle that has been deleted, so this tells whether an owner has
// released its bitmap.
bool IsLiveBitmap(HBITMAP bitmap) {
    return ::GetObjectType(bitmap) == OBJ_BITMAP;
}

TEST(Static, OwnsTheBitmapItShowsAndReleasesTheOneItReplaces) {
    TestDialog dialog;
    HBITMAP first = nullptr;
    HBITMAP second = nullptr;
    bool firstAliveWhileShown = false;
    bool firstReleased = false;
    SIZE shownSize{};
    {
        // The inner scope ends this object's life before the last check, while the raw handles
        // outside it remain for comparison.
        CStatic preview;
        dialog.onInit = [&](TestDialog& d) {
            preview.m_hWnd = d.Item(IDC_T_PREVIEW);
            OwnedBitmap a = MakeBitmap(7, 5);
            OwnedBitmap b = MakeBitmap(9, 4);
            // The raw handles are noted before the moves below hand ownership to the control
            // object.
            first = a.Get();
            second = b.Get();
            EXPECT_EQ(preview.GetBitmap(), nullptr);
            preview.SetBitmap(std::move(a));
            firstAliveWhileShown = IsLiveBitmap(first) && preview.GetBitmap() == first;
            preview.SetBitmap(std::move(b));
            firstReleased = !IsLiveBitmap(first);
            EXPECT_EQ(preview.GetBitmap(), second);
            // Measured after the second bitmap is set, so the size must have followed the change
            // from 7 by 5 to 9 by 4.
            RECT rect;
            ::GetClientRect(preview.m_hWnd, &rect);
            shownSize = {rect.right - rect.left, rect.bottom - rect.top};
            d.PostCommand(IDCANCEL);
        };
        dialog.DoModal();
        // The dialog window is gone by now, but the bitmap belongs to the CStatic object and must
        // live as long as that does.
        EXPECT_TRUE(IsLiveBitmap(second));
    }
    EXPECT_TRUE(firstAliveWhileShown);
    EXPECT_TRUE(firstReleased);
    // The control takes the bitmap's own size.
    EXPECT_EQ(shownSize.cx, 9);
    EXPECT_EQ(shownSize.cy, 4);
    // Destroying the owner releases the last one.
    EXPECT_FALSE(IsLiveBitmap(second));
}

// ---------------------------------------------------------------------------
// The application object.

std::wstring ExecutablePath() {
    wchar_t path[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

TEST(WinApp, NameAndHelpFileComeFromTheExecutable) {
    EXPECT_EQ(AfxGetApp(), &theTestApp);
    EXPECT_STREQ(AfxGetAppName(), L"app_framework_tests");
    std::wstring expectedHelp = ExecutablePath();
    // Cuts at the last dot and adds the new extension: a path ending in app_framework_tests.exe
    // gives one ending in app_framework_tests.CHM.
    expectedHelp = expectedHelp.substr(0, expectedHelp.rfind(L'.')) + L".CHM";
    EXPECT_EQ(std::wstring(theTestApp.m_pszHelpFilePath), expectedHelp);
}

TEST(WinApp, AMissingHelpFileIsExplainedNamingTheFile) {
    // A precondition of the test: with a help file beside the executable, OnHelp would have no
    // missing file to report.
    ASSERT_EQ(::GetFileAttributesW(theTestApp.m_pszHelpFilePath), INVALID_FILE_ATTRIBUTES);
    MessageBoxCatcher catcher;
    theTestApp.OnHelp();
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_NE(catcher.boxes[0].text.find(theTestApp.m_pszHelpFilePath), std::wstring::npos) << catcher.boxes[0].text;
    EXPECT_EQ(catcher.boxes[0].caption, AfxGetAppName());
}

TEST(WinApp, RegistryKeyIsOnlyNamed) {
    const wchar_t key[] = L"Zelvane framework test key";
    theTestApp.NameRegistryKey(key);
    EXPECT_STREQ(theTestApp.m_pszRegistryKey, key);
    HKEY opened = nullptr;
    // Opening a key does not create it, so failure here shows that naming the key left the
    // registry alone. A key of this name already present for the user would fail the test.
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + key).c_str(), 0, KEY_READ, &opened),
              ERROR_SUCCESS);
}

TEST(WinApp, MessageBoxHasTheApplicationsNameAsCaption) {
    MessageBoxCatcher catcher;
    // Blocks until the catcher's posted OK closes the box. MB_OK carries no icon flag, hence the
    // expectation of no icon below.
    AfxMessageBox(L"Plain text.", MB_OK);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].caption, L"app_framework_tests");
    EXPECT_EQ(catcher.boxes[0].text, L"Plain text.");
    EXPECT_FALSE(catcher.boxes[0].hasIcon);
}

TEST(WinApp, StringResources) {
    EXPECT_EQ(AfxLoadString(IDS_TEST_STRING), L"&About the test...");
    // An empty string and an id with no string (4321) read the same, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(AfxLoadString(IDS_EMPTY_STRING), L"");
    EXPECT_EQ(AfxLoadString(4321), L"");
}

}  // namespace
