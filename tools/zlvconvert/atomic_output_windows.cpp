#include "atomic_output_windows.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "ReplacingFile.h"
#include "ScopedSrwLock.h"
#include "WideText.h"
#include "conversion_error.h"

namespace zelvane {

namespace {

// Ctrl+C, Ctrl+Break and closing the console: the handler, on a thread of
// its own, takes the gate every write holds shared, so no write is between
// unmarking its temporary file and moving it, and keeps it, so none begins,
// then terminates the process; the system removes the rest.
// The system's own reader-writer lock: the C++ library's, on this target,
// let the handler through while a write was still between the two steps.
SRWLOCK g_writing = SRWLOCK_INIT;
std::atomic<bool> g_interrupted{false};

BOOL WINAPI StopWritingOnInterrupt(DWORD) {
    g_interrupted = true;
    ::AcquireSRWLockExclusive(&g_writing);
    // Ends the process here, with no write under way, and with the status
    // the system gives a program stopped by Ctrl+C, so that a script never
    // takes an interrupted batch for a finished one (Wine's own ending of
    // the process would report success). TerminateProcess, not ExitProcess:
    // that stops the other threads wherever they are and then runs every
    // library's shutdown code, which waits for good on any lock a stopped
    // worker held (the C library's heap or a stream); Wine, unlike Windows,
    // never breaks such a wait. Nothing is left to flush: the outputs are
    // closed and the messages go out line by line.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// A device or a pipe (NUL, CON, \\.\pipe\NAME) is written straight to; only a
// file on a disk is replaced. False when path is no device or pipe.
bool WroteToDevice(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    OwnedFileHandle handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle || ::GetFileType(handle.Get()) == FILE_TYPE_DISK)
        return false;
    CFile device(std::move(handle), path.native());
    device.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    device.Close();
    return true;
}

static_assert(sizeof(std::size_t) <= sizeof(UINT), "a write takes every size of output");

}  // namespace

void EndOnInterrupt() {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(StopWritingOnInterrupt, TRUE); });
}

WindowsAtomicOutput::WindowsAtomicOutput() { EndOnInterrupt(); }

void WindowsAtomicOutput::Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (std::error_code error; std::filesystem::is_directory(path, error))
        throw ConversionError(WriteFailureText(path, "is a folder"));
    const CSharedSrwLock held(g_writing);
    if (g_interrupted)
        throw ConversionError(WriteFailureText(path, "interrupted"));
    try {
        if (WroteToDevice(path, bytes))
            return;
        CReplacingFile file(path.native());
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.Close();
    } catch (const CFileException& e) {
        // The system's words for its error; the framework's sentence where
        // the failure has no system code (a short write: disk full).
        const std::wstring system = e.GetSystemMessage();
        throw ConversionError(WriteFailureText(path, Utf8FromWide(system.empty() ? e.GetErrorMessage() : system)));
    }
}

}  // namespace zelvane
