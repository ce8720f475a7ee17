/*
 * Supplies decoders with bytes through one reading interface, whether they come from a regular
 * file, a memory buffer or a range inside another input. Opening a file checks its type before any
 * byte is read, and failures surface as ConversionError with a short cause. Each input keeps its
 * own position, which Read advances and Seek or Rewind resets. The two helpers at namespace level
 * work on any input: one looks at the start and puts the position back, the other collects bytes
 * up to a limit.
 */
#include "input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "conversion_error.h"

namespace zelvane {

namespace {

ConversionError ReadFailure() { return ConversionError(std::string("cannot read (") + std::strerror(errno) + ")"); }

// The open file and its length, both from the file opened, not from its name.
struct OpenedFile {
    std::FILE* file;
    std::uint64_t size;
};

#ifdef _WIN32
OpenedFile OpenRegularFile(const std::filesystem::path& path) {
    struct _stat64 info {};
    if (::_wstat64(path.c_str(), &info) != 0)
        throw ConversionError(OpenFailureText(errno));
    if ((info.st_mode & _S_IFMT) == _S_IFDIR)
        throw ConversionError(OpenFailureText(EISDIR));
    if ((info.st_mode & _S_IFMT) != _S_IFREG)
        throw ConversionError("not a regular file");
    std::FILE* file = ::_wfopen(path.c_str(), L"rb");
    if (!file)
        throw ConversionError(OpenFailureText(errno));
    struct _stat64 opened {};
    const bool sized = ::_fstat64(::_fileno(file), &opened) == 0;
    // A length that cannot be had becomes 0, which Seek takes as unknown rather than as an empty
    // file.
    return {file, sized ? static_cast<std::uint64_t>(opened.st_size) : 0};
}
#else
// O_NONBLOCK so that opening a FIFO returns at once; the type is then
// checked on the descriptor itself, so nothing can be swapped in between.
OpenedFile OpenRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw ConversionError(OpenFailureText(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // When fstat itself fails, info is still zeroed, so this is false and the general message
        // is used.
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        throw ConversionError(folder ? OpenFailureText(EISDIR) : "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns the descriptor, and fclose closes both; on failure it is still
    // ours to close.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        throw ReadFailure();
    }
    return {file, static_cast<std::uint64_t>(info.st_size)};
}
#endif

}  // namespace

std::string OpenFailureText(int error) {
    switch (error) {
    case ENOENT:
    // ENOTDIR means that a part of the path before its last name is not a folder, so the file
    // cannot exist either.
    case ENOTDIR:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a folder, not a picture";
    default:
        return std::strerror(error);
    }
}

FileInputStream::FileInputStream(const std::filesystem::path& path) {
    const OpenedFile opened = OpenRegularFile(path);
    m_file = opened.file;
    m_size = opened.size;
}

// m_file is not null here: when opening throws, the constructor does not finish and this
// destructor does not run.
FileInputStream::~FileInputStream() { std::fclose(m_file); }

std::size_t FileInputStream::Read(void* buffer, std::size_t bytes) {
    const std::size_t n = std::fread(buffer, 1, bytes, m_file);
    // fread gives 0 both at the end and on an error, and only ferror tells them apart. Bytes
    // obtained before an error are returned first.
    if (n == 0 && std::ferror(m_file))
        throw ReadFailure();
    return n;
}

void FileInputStream::Rewind() {
    if (std::fseek(m_file, 0, SEEK_SET) != 0)
        throw ReadFailure();
}

bool FileInputStream::Seek(std::uint64_t offset) {
    // Seeking a file past its end succeeds in the C library, so the bound is tested here. An
    // offset equal to the size is accepted, and the next Read gives 0.
    if (m_size != 0 && offset > m_size)
        return false;
#ifdef _WIN32
    const int failed = ::_fseeki64(m_file, static_cast<__int64>(offset), SEEK_SET);
#else
    const int failed = ::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (failed != 0)
        throw ReadFailure();
    return true;
}

std::size_t MemoryInputStream::Read(void* buffer, std::size_t bytes) {
    // Seek and Read keep m_at at or below m_size, so the subtraction cannot wrap.
    const std::size_t n = std::min(bytes, m_size - m_at);
    // memcpy must not be given a null pointer even for zero bytes, which an empty input could
    // hold.
    if (n != 0)
        std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    return n;
}

std::size_t PeekStart(InputStream& input, std::uint8_t* buffer, std::size_t bytes) {
    std::size_t got = 0;
    // One Read may return less than asked before the end, so only a 0 stops the loop early.
    while (got < bytes) {
        const std::size_t n = input.Read(buffer + got, bytes - got);
        if (n == 0)
            break;
        got += n;
    }
    input.Rewind();
    return got;
}

bool MemoryInputStream::Seek(std::uint64_t offset) {
    if (offset > m_size)
        return false;
    m_at = static_cast<std::size_t>(offset);
    return true;
}

std::size_t WindowInputStream::Read(void* buffer, std::size_t bytes) {
    const std::uint64_t left = m_length - m_at;
    if (left == 0 || bytes == 0)
        return 0;
    if (!m_placed) {
        // The parent is moved only on the first Read after a Seek or Rewind; later reads carry on
        // from where it stands. This relies on nothing else moving the parent meanwhile.
        if (!m_parent->Seek(m_offset + m_at))
            return 0;
        m_placed = true;
    }
    // With a length of 50 and m_at at 40, a request for 64 bytes is cut to 10, so the window never
    // reads beyond its range. The minimum is taken in 64 bits, and being no more than `bytes` it
    // fits size_t.
    const std::size_t n = m_parent->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, left)));
    m_at += n;
    return n;
}

bool WindowInputStream::Seek(std::uint64_t offset) {
    if (offset > m_length)
        return false;
    m_at = offset;
    m_placed = false;
    return true;
}

std::vector<std::uint8_t> ReadUpTo(InputStream& input, std::size_t maxBytes) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (bytes.size() <= maxBytes) {
        // With maxBytes 100000 the requests are 65536 and then 34465 bytes, if each is filled; the
        // total of 100001 ends the loop.
        const std::size_t n = input.Read(buffer, std::min(sizeof buffer, maxBytes + 1 - bytes.size()));
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace zelvane
