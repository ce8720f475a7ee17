#pragma once
// The file operations zlvconvert needs, behind an interface so the batch
// logic stays platform-free (posix_file_system on Linux; a Windows build
// supplies its own with wide-character paths). Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvane {

// A file's identity on its volume: device and inode on POSIX, volume serial
// and file index on Windows.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId& a, const FileId& b) { return a.volume == b.volume && a.index == b.index; }
    friend bool operator<(const FileId& a, const FileId& b) {
        return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
};

// Where a path leads, however it is spelt ("x.zlv", "./x.zlv", "a/../x.zlv",
// a symlinked folder): its folder's identity and its name there, which a file
// not yet written has too, and the identity of the file it reaches (through
// symlinks and hard links) when there is one.
struct PathIdentity {
    FileId folder;
    std::string name;  // as the folder compares names: upper-cased on Windows
    std::optional<FileId> file;
};

// An output written beside its target but not yet in its place (see
// FileSystem::Stage). Dropping it discards the written file.
class StagedFile {
public:
    explicit StagedFile(std::string path) : m_path(std::move(path)) {}
    virtual ~StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file's bytes, but no more than maxBytes + 1 of them, so a caller can
    // tell a file that is too long without reading it all. Throws
    // ConversionError ("no such file", "permission denied", ...).
    virtual std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) = 0;

    // Writes to a temporary file in path's folder and puts it in path's
    // place once synced, so path holds either its old content or all of the
    // new, after a crash too. On failure, and on an interrupt, the temporary
    // file is removed; a failure throws ConversionError naming the cause.
    // A folder or a device at path is never replaced.
    virtual void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) = 0;

    // The first half of WriteFileAtomically for a batch's outputs: writes
    // the bytes where they can be put in place later, without waiting for
    // the disk. Safe to call from several threads at once. Throws
    // ConversionError as WriteFileAtomically does. This one keeps the bytes
    // in memory for CommitGroup to write.
    virtual std::unique_ptr<StagedFile> Stage(const std::string& path, std::vector<std::uint8_t> bytes);

    // The second half: puts every staged file in its target's place with
    // the guarantees of WriteFileAtomically, in order, ideally waiting for
    // the disk once for the whole group rather than once a file. Returns, by
    // file, "" when it is in place or the failure's text. One thread at a
    // time. This one calls WriteFileAtomically for each file.
    virtual std::vector<std::string> CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files);

    // Nothing when the path's folder cannot be reached (or the path names
    // no file in it, as "out/" does); a path that cannot be reached cannot
    // be written either, so it cannot clash with another.
    virtual std::optional<PathIdentity> IdentityOf(const std::string& path) = 0;

    // True when path names anything at all (a file, a folder, a device...).
    virtual bool Exists(const std::string& path) = 0;

    // True when path names an existing folder.
    virtual bool IsDirectory(const std::string& path) = 0;
};

// Path pieces on '/' (and '\\' on Windows builds), no file-system access.
std::string FileNameOf(const std::string& path);        // "a/b/photo.jpg" -> "photo.jpg"
std::string FolderOf(const std::string& path);          // "a/b/photo.jpg" -> "a/b", "photo.jpg" -> ""
std::string StemOf(const std::string& path);            // "a/b/photo.jpg" -> "photo"
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace zelvane
