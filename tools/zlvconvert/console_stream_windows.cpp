#include "console_stream_windows.h"

#include "WideText.h"

namespace zelvane {

namespace {

constexpr std::size_t kFlushAt = 4096;

// Where the last UTF-8 sequence of text is cut short by the buffer's end, the
// length up to it, so the console never gets half a character.
std::size_t CompleteLength(const std::string& text) {
    std::size_t start = text.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
        const unsigned byte = static_cast<unsigned char>(text[start - 1]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t needed = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return text.size() - (start - 1) >= needed ? text.size() : start - 1;
        }
        --start;
    }
    return text.size();
}

}  // namespace

HandleStreamBuf::HandleStreamBuf(HANDLE handle) : m_handle(handle) {
    DWORD mode = 0;
    m_console = handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

HandleStreamBuf::~HandleStreamBuf() { WriteOut(true); }

HandleStreamBuf::int_type HandleStreamBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(ch) : traits_type::eof();
    m_pending += traits_type::to_char_type(ch);
    if ((m_pending.size() >= kFlushAt || ch == '\n') && !WriteOut(false))
        return traits_type::eof();
    return ch;
}

std::streamsize HandleStreamBuf::xsputn(const char* text, std::streamsize count) {
    m_pending.append(text, static_cast<std::size_t>(count));
    // Lines go out as they end, so progress shows while a batch runs.
    if ((m_pending.size() >= kFlushAt || m_pending.find('\n') != std::string::npos) && !WriteOut(false))
        return 0;
    return count;
}

int HandleStreamBuf::sync() { return WriteOut(true) ? 0 : -1; }

bool HandleStreamBuf::WriteOut(bool whole) {
    if (m_failed)
        return false;
    if (m_pending.empty())
        return true;
    if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) {
        m_pending.clear();  // no such stream: the text goes nowhere, as with a closed descriptor
        return true;
    }
    const std::size_t length = whole ? m_pending.size() : CompleteLength(m_pending);
    bool ok = true;
    if (m_console) {
        const std::wstring wide = WideFromUtf8(m_pending.substr(0, length));
        std::size_t done = 0;
        while (ok && done < wide.size()) {
            DWORD written = 0;
            ok = ::WriteConsoleW(m_handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                                 nullptr) &&
                 written > 0;
            done += written;
        }
    } else {
        std::size_t done = 0;
        while (ok && done < length) {
            DWORD written = 0;
            ok = ::WriteFile(m_handle, m_pending.data() + done, static_cast<DWORD>(length - done), &written,
                             nullptr) &&
                 written > 0;
            done += written;
        }
    }
    m_pending.erase(0, length);
    m_failed = !ok;
    return ok;
}

HandleStream::HandleStream(DWORD standardHandle)
    : std::ostream(nullptr), m_buffer(::GetStdHandle(standardHandle)) {
    rdbuf(&m_buffer);
}

}  // namespace zelvane
