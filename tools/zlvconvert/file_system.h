#pragma once
// The file operations zlvconvert needs, behind an interface so the batch
// logic stays platform-free (posix_file_system on Linux; a Windows build
// supplies its own with wide-character paths). Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvane {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file's bytes, but no more than maxBytes + 1 of them, so a caller can
    // tell a file that is too long without reading it all. Throws
    // ConversionError ("no such file", "permission denied", ...).
    virtual std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) = 0;

    // Writes to a temporary file in path's folder and renames it over path,
    // so path holds either its old content or all of the new. On failure
    // the temporary file is removed and ConversionError names the cause.
    virtual void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) = 0;

    // True when both names reach the same existing file.
    virtual bool SameFile(const std::string& a, const std::string& b) = 0;

    // True when path names an existing folder.
    virtual bool IsDirectory(const std::string& path) = 0;
};

// Path pieces on '/' (and '\\' on Windows builds), no file-system access.
std::string FileNameOf(const std::string& path);        // "a/b/photo.jpg" -> "photo.jpg"
std::string FolderOf(const std::string& path);          // "a/b/photo.jpg" -> "a/b", "photo.jpg" -> ""
std::string StemOf(const std::string& path);            // "a/b/photo.jpg" -> "photo"
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace zelvane
