#pragma once
// GDI+ started for as long as the object lives.

#include <windows.h>

class CGdiPlusSession {
public:
    CGdiPlusSession();   // never throws; IsStarted() tells whether it worked
    ~CGdiPlusSession();  // shuts GDI+ down if this object started it

    CGdiPlusSession(const CGdiPlusSession&) = delete;
    CGdiPlusSession& operator=(const CGdiPlusSession&) = delete;

    bool IsStarted() const { return m_token != 0; }

    // The process's shared session, started on first use and shut down when
    // the program exits. Every GDI+ object must be gone by then.
    static CGdiPlusSession& Shared();

private:
    ULONG_PTR m_token = 0;
};
