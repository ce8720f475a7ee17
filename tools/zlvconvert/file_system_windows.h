#pragma once
// FileSystem on the wide-character Windows API. Output goes through the
// framework's CReplacingFile, as the dialog's Save does: a temporary file in
// the target's folder moved over the target once complete.

#include <windows.h>

#include "file_system.h"

namespace zelvane {

class WindowsFileSystem final : public FileSystem {
public:
    std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) override;
    void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    bool SameFile(const std::string& a, const std::string& b) override;
    bool IsDirectory(const std::string& path) override;
};

// A UTF-8 path (as the batch holds it) for the wide API, '/' made '\\'.
std::wstring WindowsPath(const std::string& path);

// The cause zlvconvert shows for a Windows error from opening an input:
// "no such file", "permission denied", "is a folder, not a picture", else the
// system's own text.
std::string OpenFailureText(DWORD error);

// The system's text for an error code, without its final full stop.
std::string SystemErrorText(DWORD error);

}  // namespace zelvane
