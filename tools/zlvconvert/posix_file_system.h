#pragma once
// FileSystem on POSIX calls: mkstemp in the target's folder, fsync, rename.

#include "file_system.h"

namespace zelvane {

class PosixFileSystem final : public FileSystem {
public:
    std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t maxBytes) override;
    void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    bool SameFile(const std::string& a, const std::string& b) override;
    bool IsDirectory(const std::string& path) override;
};

}  // namespace zelvane
