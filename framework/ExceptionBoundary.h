#pragma once
// The one place exceptions are turned into messages for the user: the dialog
// procedure and the entry point call this from a catch (...) block, so no
// C++ exception unwinds into the window manager's code.

// Reports the exception being handled: a CFileException by its own
// ReportError(), lack of memory and any other exception in a clear error box
// with the application's name as caption. Never throws. Call it only while
// an exception is being handled.
void AfxReportCurrentException() noexcept;
