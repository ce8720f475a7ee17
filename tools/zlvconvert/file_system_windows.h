#pragma once
// FileSystem on the wide-character Windows API. Output goes through the
// framework's CReplacingFile, as the dialog's Save does: a temporary file of
// a short name in the target's folder, moved over the target once complete
// and removed on every failure. Ctrl+C, Ctrl+Break and closing the console
// stop the batch only once no temporary file is left.

#include <windows.h>

#include "file_system.h"

namespace zelvane {

class WindowsFileSystem final : public FileSystem {
public:
    // Installs the console control handler (once per process).
    WindowsFileSystem();

    std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) override;
    void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    std::optional<PathIdentity> IdentityOf(const std::string& path) override;
    bool Exists(const std::string& path) override;
    bool IsDirectory(const std::string& path) override;
};

// A UTF-8 path (as the batch holds it) for the wide API, '/' made '\\'; a
// path too long for MAX_PATH (with room for a temporary name beside it) in
// its full \\?\ form, which the wide API takes at any length.
std::wstring WindowsPath(const std::string& path);

// The cause zlvconvert shows for a Windows error from opening an input:
// "no such file", "permission denied", "is a folder, not a picture", else the
// system's own text.
std::string OpenFailureText(DWORD error);

// The system's text for an error code, without its final full stop.
std::string SystemErrorText(DWORD error);

}  // namespace zelvane
