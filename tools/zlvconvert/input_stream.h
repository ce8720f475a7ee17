#pragma once
// The bytes of one input, read front to back by a decoder: a file or a
// buffer in memory (the fuzzing harness and tests decode from memory).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zelvane {

class InputStream {
public:
    virtual ~InputStream() = default;
    // Up to `bytes` bytes; 0 only at the end. Throws ConversionError on a read error.
    virtual std::size_t Read(void* buffer, std::size_t bytes) = 0;
    // Back to the first byte. Throws ConversionError when the input cannot seek.
    virtual void Rewind() = 0;
    // The whole input's length in bytes, or 0 when it is not known (a pipe).
    virtual std::uint64_t Size() const = 0;
};

class FileInputStream final : public InputStream {
public:
    // Throws ConversionError: "no such file", "permission denied", ...
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    std::size_t Read(void* buffer, std::size_t bytes) override;
    void Rewind() override;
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
    std::uint64_t Size() const override { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace zelvane
