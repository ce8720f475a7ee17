#pragma once
// The application: starts the program straight into the main dialog and
// ends it when the dialog closes.

#include "WinApp.h"

class CZelvane_PhotoApp : public CWinApp {
public:
    CZelvane_PhotoApp();
    ~CZelvane_PhotoApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CZelvane_PhotoApp theApp;
