/*
 * Feeds a decoder bytes from a file or a memory buffer under one contract: a read may come up
 * short, and 0 means the end.
 */
#include "input_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "picture_decoder.h"
#include "posix_file_system.h"

namespace zelvane {

FileInputStream::FileInputStream(const std::string& path) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        throw ConversionError(OpenFailureText(errno));
    struct stat info {};
    // On POSIX, fopen can open a folder for reading, so that is refused here. The destructor does
    // not run when a constructor throws, hence the explicit close.
    if (::fstat(fileno(m_file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(m_file);
        m_file = nullptr;
        throw ConversionError(OpenFailureText(EISDIR));
    }
    if (S_ISREG(info.st_mode))
        m_size = static_cast<std::uint64_t>(info.st_size);
}

FileInputStream::~FileInputStream() {
    if (m_file)
        std::fclose(m_file);
}

std::size_t FileInputStream::Read(void* buffer, std::size_t bytes) {
    const std::size_t n = std::fread(buffer, 1, bytes, m_file);
    // fread gives 0 both at the end and on an error; ferror tells them apart.
    if (n == 0 && std::ferror(m_file))
        throw ConversionError(std::string("cannot read (") + std::strerror(errno) + ")");
    return n;
}

void FileInputStream::Rewind() {
    if (std::fseek(m_file, 0, SEEK_SET) != 0)
        throw ConversionError(std::string("cannot read (") + std::strerror(errno) + ")");
}

std::size_t MemoryInputStream::Read(void* buffer, std::size_t bytes) {
    // m_at never passes m_size, so the subtraction cannot wrap.
    const std::size_t n = std::min(bytes, m_size - m_at);
    if (n != 0)
        std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    return n;
}

}  // namespace zelvane
