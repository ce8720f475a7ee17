/*
 * Gives AtomicOutput a plain way to write a group: Stage keeps the bytes in memory, and
 * CommitGroup passes them to Write in order. A failure is recorded at its file's index and does
 * not stop the rest; an empty text means success.
 */
#include "atomic_output.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace zelvane {

namespace {

// What the base AtomicOutput stages: the bytes themselves.
class BytesInMemory final : public StagedFile {
public:
    BytesInMemory(std::filesystem::path path, std::vector<std::uint8_t> bytes)
        : StagedFile(std::move(path)), bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::unique_ptr<StagedFile> AtomicOutput::Stage(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    return std::make_unique<BytesInMemory>(path, std::move(bytes));
}

std::vector<std::string> AtomicOutput::CommitGroup(std::vector<std::unique_ptr<StagedFile>>& files) {
    std::vector<std::string> failures(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Null for an empty entry as well as for another type; both are reported below as a
        // failure.
        auto* staged = dynamic_cast<BytesInMemory*>(files[i].get());
        try {
            if (!staged)
                throw std::logic_error("staged by another writer");
            Write(staged->Path(), staged->bytes);
        } catch (const std::bad_alloc&) {
            failures[i] = "out of memory";
        } catch (const std::exception& e) {
            failures[i] = e.what();
        }
        // Frees these bytes before the next file is written, whether or not this one succeeded.
        files[i].reset();
    }
    return failures;
}

std::string WriteFailureText(const std::filesystem::path& path, const std::string& cause) {
    return "cannot write " + path.u8string() + " (" + cause + ")";
}

}  // namespace zelvane
