#include "atomic_output_windows.h"

#include <windows.h>

#include <limits>
#include <mutex>

#include "OwnedHandle.h"
#include "ReplacingFile.h"
#include "WideText.h"
#include "conversion_error.h"

namespace zelvane {

namespace {

struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle memory) { ::LocalFree(memory); }
};

// The system's text for an error code, without its final full stop.
std::string SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const OwnedHandle<LocalMemoryTraits> owner(buffer);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(error) : Utf8FromWide(text);
}

// A path too long for MAX_PATH (with room for the temporary name beside it,
// "~zlv" + 8 digits + ".tmp") in its full \\?\ form, which the wide API
// takes at any length.
std::wstring LongPathForm(const std::filesystem::path& path) {
    constexpr std::size_t kRoomForTemporaryName = 16;
    const std::wstring given = std::filesystem::path(path).make_preferred().native();
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0)
        return given;
    std::error_code error;
    const std::wstring full = std::filesystem::absolute(path, error).make_preferred().native();
    if (error || full.size() + kRoomForTemporaryName < MAX_PATH)
        return given;
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

// The console's Ctrl+C, Ctrl+Break and close events arrive on a thread of
// their own while the batch writes. The temporary file is open without
// sharing, so only its writer can remove it: the handler raises a flag and
// takes the writing lock, which the writer gives up only once its temporary
// file is gone, removed because of the flag or already in the target's place.
// The handler keeps the lock, so no new one is begun, and lets the default
// handler end the process.
struct WritingGate {
    WritingGate() { ::InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    volatile LONG interrupted = 0;
};

WritingGate& Gate() {
    static WritingGate gate;
    return gate;
}

class GateHeld {
public:
    GateHeld() { ::EnterCriticalSection(&Gate().lock); }
    ~GateHeld() { ::LeaveCriticalSection(&Gate().lock); }
    GateHeld(const GateHeld&) = delete;
    GateHeld& operator=(const GateHeld&) = delete;
};

bool Interrupted() { return ::InterlockedCompareExchange(&Gate().interrupted, 0, 0) != 0; }

BOOL WINAPI StopWritingOnInterrupt(DWORD) {
    ::InterlockedExchange(&Gate().interrupted, 1);
    ::EnterCriticalSection(&Gate().lock);
    return FALSE;
}

}  // namespace

WindowsAtomicOutput::WindowsAtomicOutput() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        Gate();
        ::SetConsoleCtrlHandler(StopWritingOnInterrupt, TRUE);
    });
}

void WindowsAtomicOutput::Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ConversionError(WriteFailureText(path, "is a folder"));
    if (bytes.size() > std::numeric_limits<UINT>::max())
        throw ConversionError(WriteFailureText(path, "too large"));
    const GateHeld gate;
    if (Interrupted())
        throw ConversionError(WriteFailureText(path, "interrupted"));
    try {
        CReplacingFile file(LongPathForm(path));
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        // An interrupt while writing: the temporary file goes with `file`.
        if (Interrupted())
            throw ConversionError(WriteFailureText(path, "interrupted"));
        file.Close();
    } catch (const CFileException& e) {
        // The system's words for its error; the framework's sentence where
        // the failure has no system code (a short write: disk full).
        throw ConversionError(WriteFailureText(path, e.m_lOsError != 0 ? SystemErrorText(static_cast<DWORD>(e.m_lOsError))
                                                                        : Utf8FromWide(e.GetErrorMessage())));
    }
}

}  // namespace zelvane
