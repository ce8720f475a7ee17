#include "atomic_output_windows.h"

#include <windows.h>

#include <limits>
#include <mutex>

#include "ReplacingFile.h"
#include "WideText.h"
#include "picture_decoder.h"  // ConversionError

namespace zelvane {

namespace {

// The console's Ctrl+C, Ctrl+Break and close events arrive on a thread of
// their own, and the default handler then ends the process. Every write
// holds the gate shared; the handler raises the flag and takes it
// exclusively, so it waits until no write is between unmarking its
// temporary file for removal and moving it into place, and keeps it, so no
// new write begins. The system removes every temporary file still marked.
SRWLOCK g_writing = SRWLOCK_INIT;
volatile LONG g_interrupted = 0;

class WritingHeld {
public:
    WritingHeld() { ::AcquireSRWLockShared(&g_writing); }
    ~WritingHeld() { ::ReleaseSRWLockShared(&g_writing); }
    WritingHeld(const WritingHeld&) = delete;
    WritingHeld& operator=(const WritingHeld&) = delete;
};

BOOL WINAPI StopWritingOnInterrupt(DWORD) {
    ::InterlockedExchange(&g_interrupted, 1);
    ::AcquireSRWLockExclusive(&g_writing);
    return FALSE;
}

ConversionError Interrupted(const std::filesystem::path& path) {
    return ConversionError(WriteFailureText(path, "interrupted"));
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

}  // namespace

WindowsAtomicOutput::WindowsAtomicOutput() {
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(StopWritingOnInterrupt, TRUE); });
}

void WindowsAtomicOutput::Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ConversionError(WriteFailureText(path, "is a folder"));
    if (bytes.size() > std::numeric_limits<UINT>::max())
        throw ConversionError(WriteFailureText(path, "too large"));
    const WritingHeld held;
    if (::InterlockedCompareExchange(&g_interrupted, 0, 0) != 0)
        throw Interrupted(path);
    try {
        if (WroteToDevice(path, bytes))
            return;
        CReplacingFile file(path.native());
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        // An interrupt while writing: the temporary file goes with `file`.
        if (::InterlockedCompareExchange(&g_interrupted, 0, 0) != 0)
            throw Interrupted(path);
        file.Close();
    } catch (const CFileException& e) {
        // The system's words for its error; the framework's sentence where
        // the failure has no system code (a short write: disk full).
        const std::wstring system = e.GetSystemMessage();
        throw ConversionError(WriteFailureText(path, Utf8FromWide(system.empty() ? e.GetErrorMessage() : system)));
    }
}

}  // namespace zelvane
