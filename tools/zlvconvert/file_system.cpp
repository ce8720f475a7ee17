/*
 * Supplies the default two-step write for a batch and the helpers that take paths apart. Stage
 * only moves the bytes into memory, so nothing reaches the disk until CommitGroup hands each file
 * to the derived class's WriteFileAtomically. One file's failure becomes text at its own index and
 * the rest still go ahead. The path helpers work on the text alone and share LastSeparator, so
 * they agree on what divides a path.
 */
#include "file_system.h"

#include <exception>
#include <stdexcept>
#include <new>
#include <utility>

namespace zelvane {

namespace {

// What the base FileSystem stages: the bytes themselves.
class BytesInMemory final : public StagedFile {
public:
    BytesInMemory(std::string path, std::vector<std::uint8_t> bytes) : StagedFile(std::move(path)), bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes;
};

std::string::size_type LastSeparator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.find_last_of('/');
#endif
}

}  // namespace

std::unique_ptr<StagedFile> FileSystem::Stage(const std::string& path, std::vector<std::uint8_t> bytes) {
    return std::make_unique<BytesInMemory>(path, std::move(bytes));
}

std::vector<std::string> FileSystem::CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files) {
    std::vector<std::string> failures(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Gives null for an empty entry as well as for another class's staged file; both end as a
        // failure text through the handler below.
        auto* staged = dynamic_cast<BytesInMemory*>(files[i].get());
        try {
            if (!staged)
                throw std::logic_error("staged by another file system");
            WriteFileAtomically(staged->Path(), staged->bytes);
        } catch (const std::bad_alloc&) {
            failures[i] = "out of memory";
        } catch (const std::exception& e) {
            failures[i] = e.what();
        }
        // Frees the bytes as soon as this file is dealt with, so memory shrinks as the group
        // proceeds. The vector keeps its length, with null entries.
        files[i].reset();
    }
    return failures;
}

std::string FileNameOf(const std::string& path) {
    const auto at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string FolderOf(const std::string& path) {
    const auto at = LastSeparator(path);
    if (at == std::string::npos)
        return {};
    // A separator at the very start is the root itself and is kept: "/x.jpg" gives "/", not the
    // empty string that means no folder.
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::string StemOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const auto dot = name.find_last_of('.');
    // A leading dot starts no extension, so ".profile" stays whole, while "a.tar.gz" gives
    // "a.tar".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Must come first: for an empty folder, size() - 1 below would wrap round to npos and match a
    // missing separator.
    if (folder.empty())
        return name;
    const auto separator = LastSeparator(folder);
    if (separator == folder.size() - 1)
        return folder + name;
    // Join with the separator the folder already uses, so a Windows path
    // reads C:\out\x.zlv rather than C:\out/x.zlv; "/" serves everywhere else.
    const char joint = separator == std::string::npos ? '/' : folder[separator];
    return folder + joint + name;
}

}  // namespace zelvane
