#pragma once
// What windows and dialogs need of the program around them, without knowing
// the application object: its name (the caption of message boxes), its main
// window (the owner of dialogs that name none) and the target of the
// commands no window handles (Help). CWinApp registers itself here; in a
// program without one, such as a console tool, the name is the executable's
// and there is no main window and no command target.

#include <windows.h>

#include <string>

class CCmdTarget;
class CWnd;

// The application's part: set by the application object for its lifetime.
struct AppContext {
    LPCWSTR appName = nullptr;            // nullptr: the executable's file name
    CWnd* const* mainWindow = nullptr;    // where the application keeps its main window
    CCmdTarget* commandTarget = nullptr;  // where unhandled commands go
};

// Registers the application's part; nullptr withdraws it.
void AfxSetAppContext(const AppContext* context);

// The application's name (the executable's file name without its extension).
LPCWSTR AfxGetAppName();
// The main window, or nullptr.
CWnd* AfxGetMainWnd();
// Where commands no window handles go on to, or nullptr.
CCmdTarget* AfxGetCommandTarget();
// The module whose resources the dialogs are built from: the executable.
HINSTANCE AfxGetResourceHandle();

// A message box with the application's name as its caption, owned by the
// active window of the program or else by its main window. A non-zero
// helpId becomes the box's help context. Returns the button pressed, or 0
// when the box could not be shown.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

// The executable's path and its file name without the extension.
std::wstring AfxModulePath();
std::wstring AfxModuleName();
