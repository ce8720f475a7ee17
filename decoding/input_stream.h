#pragma once
// The bytes of one input, read front to back by a decoder: a file or a
// buffer in memory (standard input, the fuzzing harness and tests decode
// from memory).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <utility>

namespace zelvane {

class InputStream {
public:
    virtual ~InputStream() = default;
    // Up to `bytes` bytes; 0 only at the end. Throws ConversionError on a read error.
    virtual std::size_t Read(void* buffer, std::size_t bytes) = 0;
    // Back to the first byte. Throws ConversionError when the input cannot seek.
    virtual void Rewind() = 0;
    // Moves to an absolute byte offset; false when the input ends before it.
    // Throws ConversionError when the input cannot seek.
    virtual bool Seek(std::uint64_t offset) = 0;
    // The whole input's length in bytes, or 0 when it is not known.
    virtual std::uint64_t Size() const = 0;
};

// A regular file. Anything else (a folder, a FIFO, a device) is refused at
// once, without blocking on it.
class FileInputStream final : public InputStream {
public:
    // Throws ConversionError: "no such file", "permission denied", ...
    explicit FileInputStream(const std::filesystem::path& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    std::size_t Read(void* buffer, std::size_t bytes) override;
    void Rewind() override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Size() const override { return m_size; }

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
};

class MemoryInputStream final : public InputStream {
public:
    MemoryInputStream(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Read(void* buffer, std::size_t bytes) override;
    void Rewind() override { m_at = 0; }
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Size() const override { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Bytes [offset, offset + length) of another input, read as an input of
// their own: a picture inside a container (an icon's PNG, an animated
// cursor's frame). Reading past the parent's end gives 0, as a cut file does.
class WindowInputStream final : public InputStream {
public:
    WindowInputStream(std::unique_ptr<InputStream> parent, std::uint64_t offset, std::uint64_t length)
        : m_parent(std::move(parent)), m_offset(offset), m_length(length) {}
    std::size_t Read(void* buffer, std::size_t bytes) override;
    void Rewind() override { m_at = 0, m_placed = false; }
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Size() const override { return m_length; }

private:
    std::unique_ptr<InputStream> m_parent;
    std::uint64_t m_offset;
    std::uint64_t m_length;
    std::uint64_t m_at = 0;
    bool m_placed = false;  // the parent stands at m_offset + m_at
};

// The input's first bytes, up to `bytes` of them, into `buffer`; the input
// is then rewound. Returns how many there were. Throws what the input throws.
std::size_t PeekStart(InputStream& input, std::uint8_t* buffer, std::size_t bytes);

// Up to maxBytes + 1 bytes of the input from where it stands, so that a
// caller can tell one too long. Throws what the input throws.
std::vector<std::uint8_t> ReadUpTo(InputStream& input, std::size_t maxBytes);

// The cause shown for an errno from opening an input: "no such file",
// "permission denied", "is a folder, not a picture", else strerror's text.
std::string OpenFailureText(int error);

}  // namespace zelvane
