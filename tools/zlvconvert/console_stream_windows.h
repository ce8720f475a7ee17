#pragma once
// A std::ostream onto a standard handle. A console is given the text as
// UTF-16 (WriteConsoleW), so names show rightly whatever the console's code
// page; a pipe or a file gets the bytes unchanged (no CRLF added: the .zlv
// that `-o -` sends arrives as written).

#include <windows.h>

#include <ostream>
#include <streambuf>
#include <string>

namespace zelvane {

class HandleStreamBuf final : public std::streambuf {
public:
    explicit HandleStreamBuf(HANDLE handle);
    ~HandleStreamBuf() override { sync(); }
    HandleStreamBuf(const HandleStreamBuf&) = delete;
    HandleStreamBuf& operator=(const HandleStreamBuf&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    // Writes out what is buffered; -1 when the handle refuses it.
    int sync() override { return WriteOut(m_pending.size()) ? 0 : -1; }

private:
    // Lines go out as they end, so progress shows while a batch runs; a cut
    // after a newline never splits a UTF-8 character for the console.
    bool WriteCompleteLines();
    bool WriteOut(std::size_t length);

    HANDLE m_handle;
    bool m_console = false;
    bool m_failed = false;
    std::string m_pending;
};

// Owns its buffer; badbit is set once a write fails.
class HandleStream final : public std::ostream {
public:
    explicit HandleStream(DWORD standardHandle);

private:
    HandleStreamBuf m_buffer;
};

}  // namespace zelvane
