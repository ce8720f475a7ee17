/*
 * Puts fixture files on disk, reads files back and describes the first difference between two byte
 * buffers. The writer throws when it fails, while the reader returns false, so a missing or locked
 * file is a result the caller can test. Each call opens and closes its own handle, and nothing is
 * kept between calls.
 */
#include "fixtures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>


namespace e2e {

void WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create fixture (error " + std::to_string(GetLastError()) + ")");
    DWORD written = 0;
    // An empty buffer skips WriteFile and leaves written at 0, which still equals the size, so a
    // zero-length fixture succeeds.
    const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write fixture");
}

bool ReadFileBytes(const std::wstring& path, Bytes& bytes) {
    bytes.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    const BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    return ok && read == size;
}

std::string CompareBytes(const Bytes& actual, const Bytes& expected) {
    char text[160];
    // The common prefix is checked before the lengths: 01 02 03 against 01 09 reports byte 1,
    // while 01 02 03 against 01 02 reports "3 bytes, expected 2".
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            std::snprintf(text, sizeof text, "byte %u is 0x%02X, expected 0x%02X (sizes %u and %u)",
                          static_cast<unsigned>(i), actual[i], expected[i], static_cast<unsigned>(actual.size()),
                          static_cast<unsigned>(expected.size()));
            return text;
        }
    }
    if (actual.size() != expected.size()) {
        std::snprintf(text, sizeof text, "%u bytes, expected %u", static_cast<unsigned>(actual.size()),
                      static_cast<unsigned>(expected.size()));
        return text;
    }
    return "same";
}

}  // namespace e2e
