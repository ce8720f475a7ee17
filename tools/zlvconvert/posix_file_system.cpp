/*
 * Reads whole files up to a size limit, and replaces files so that a failed write leaves the old
 * contents in place. A write goes to a hidden temporary file beside the target, which is given its
 * mode, synced and closed, and only then renamed over the target. Two small owner types clean up
 * when a step throws: one closes the descriptor, the other unlinks the temporary name.
 */
#include "posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input_stream.h"
#include "picture_decoder.h"

namespace zelvane {

namespace {

// An owned file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now, reporting the result (close can report a late write error).
    int Close() {
        const int fd = m_fd;
        // Cleared before closing so that the destructor cannot close the same number again, by
        // then perhaps another file's, even when close fails.
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

// Removes the temporary file unless told it has been renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : m_path(std::move(path)) {}
    ~TemporaryName() {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::string& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

ConversionError WriteFailure(const std::string& path, int error) {
    return ConversionError("cannot write " + path + " (" + std::strerror(error) + ")");
}

mode_t CreationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::vector<std::uint8_t> PosixFileSystem::ReadFile(const std::string& path, std::size_t maxBytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        throw ConversionError(OpenFailureText(errno));
    struct stat info {};
    // Opening a directory read-only succeeds, so it has to be detected here to be reported like a
    // failure to open.
    if (::fstat(fd.Get(), &info) == 0 && S_ISDIR(info.st_mode))
        throw ConversionError(OpenFailureText(EISDIR));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ConversionError(std::string("cannot read (") + std::strerror(errno) + ")");
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // One byte past the limit tells the caller the file was too large: with maxBytes 100, a
        // 500-byte file returns 101 bytes and a 100-byte file exactly 100.
        if (bytes.size() > maxBytes) {
            bytes.resize(maxBytes + 1);
            return bytes;
        }
    }
}

void PosixFileSystem::WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (IsDirectory(path))
        throw WriteFailure(path, EISDIR);
    // rename cannot cross file systems, so the temporary file is made in the target's own folder.
    std::string pattern = JoinPath(FolderOf(path), "." + FileNameOf(path) + ".XXXXXX");
    FileDescriptor fd(::mkstemp(&pattern[0]));
    if (fd.Get() < 0)
        throw WriteFailure(path, errno);
    TemporaryName temporary(pattern);
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each pass continues where the last one stopped;
    // empty input skips the loop and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw WriteFailure(path, n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the mode an ordinary create would.
    if (::fchmod(fd.Get(), CreationMode()) != 0 || ::fsync(fd.Get()) != 0 || fd.Close() != 0)
        throw WriteFailure(path, errno);
    if (::rename(temporary.Path().c_str(), path.c_str()) != 0)
        throw WriteFailure(path, errno);
    temporary.Keep();
}

bool PosixFileSystem::SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // stat follows symbolic links, so a link and its target count as the same file; a path that
    // cannot be examined matches nothing, not even itself.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zelvane
