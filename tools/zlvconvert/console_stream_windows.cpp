/*
 * Gathers stream text in m_pending and passes it on in runs that end at a newline; sync() sends
 * whatever is left. Single characters and blocks both reach the handle through WriteOut, which
 * alone picks the console or the byte call. The first failed write is remembered, and every later
 * non-empty one is then refused.
 */
#include "console_stream_windows.h"

#include "WideText.h"

namespace zelvane {

namespace {

// Writes all of data through write(handle, data, count, &written).
template <typename Char, typename WriteCall>
bool WriteWhole(const Char* data, std::size_t count, WriteCall write) {
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        // A successful call may take only part of the data, so the loop resumes at done. Success
        // with nothing written counts as failure, or the loop would never end.
        if (!write(data + done, static_cast<DWORD>(count - done), &written) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

HandleStreamBuf::HandleStreamBuf(HANDLE handle) : m_handle(handle) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so redirected output leaves m_console
    // false and takes the WriteFile path.
    m_console = handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

HandleStreamBuf::int_type HandleStreamBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(ch) : traits_type::eof();
    m_pending += traits_type::to_char_type(ch);
    return WriteCompleteLines() ? ch : traits_type::eof();
}

std::streamsize HandleStreamBuf::xsputn(const char* text, std::streamsize count) {
    m_pending.append(text, static_cast<std::size_t>(count));
    return WriteCompleteLines() ? count : 0;
}

bool HandleStreamBuf::WriteCompleteLines() {
    const auto newline = m_pending.rfind('\n');
    // With "ab\ncd" pending, newline is 2 and three characters go out, leaving "cd" for later.
    return newline == std::string::npos || WriteOut(newline + 1);
}

bool HandleStreamBuf::WriteOut(std::size_t length) {
    if (m_failed)
        return false;
    if (length == 0)
        return true;
    bool ok = true;
    if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) {
        // no such stream: the text goes nowhere, as with a closed descriptor
    } else if (m_console) {
        const std::wstring wide = WideFromUtf8(m_pending.substr(0, length));
        ok = WriteWhole(wide.data(), wide.size(), [&](const wchar_t* data, DWORD count, DWORD* written) {
            return ::WriteConsoleW(m_handle, data, count, written, nullptr);
        });
    } else {
        ok = WriteWhole(m_pending.data(), length, [&](const char* data, DWORD count, DWORD* written) {
            return ::WriteFile(m_handle, data, count, written, nullptr);
        });
    }
    m_pending.erase(0, length);
    m_failed = !ok;
    return ok;
}

HandleStream::HandleStream(DWORD standardHandle) : std::ostream(nullptr), m_buffer(::GetStdHandle(standardHandle)) {
    // The base class is built before m_buffer exists, so it starts with no buffer; rdbuf()
    // attaches it and clears the badbit that the null buffer set.
    rdbuf(&m_buffer);
}

}  // namespace zelvane
