/*
 * Runs a whole batch through RunZlvconvert with a fake decoder and a fake output, to see which
 * memory budget reaches the workers. The decoder notes the address and size of the budget in the
 * limits it is handed, and the output notes each path it is asked to write. Both may be called
 * from several workers at once, so each guards its notes with a mutex of its own. The test reads
 * them without a lock, which is right only after RunZlvconvert has returned.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_output.h"
#include "batch.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// A 4 x 3 picture for any input, noting the budget each reader was given.
class BudgetNotingDecoder final : public PictureDecoder {
public:
    std::unique_ptr<PictureReader> Open(const fs::path&, const DecodeLimits& limits) override {
        Note(limits);
        return std::make_unique<Reader>();
    }
    std::unique_ptr<PictureReader> OpenMemory(const std::uint8_t*, std::size_t, const DecodeLimits& limits) override {
        Note(limits);
        return std::make_unique<Reader>();
    }
    // Readers given the same budget object leave a single entry, however many there are. The test
    // only counts the addresses and never follows them, so it doesn't matter that a budget may be
    // gone by then.
    std::set<const MemoryBudget*> budgets;
    // Overwritten by each Note, so it speaks for the whole run only together with the check that
    // there was one budget.
    std::uint64_t total = 0;

private:
    class Reader final : public PictureReader, public RowSource {
    public:
        std::int32_t SourceWidth() const override { return 4; }
        std::int32_t SourceHeight() const override { return 3; }
        // The reader is its own row source, so the reference it returns lives as long as the
        // reader does.
        RowSource& Decode(std::int32_t, std::int32_t) override { return *this; }
        std::int32_t Width() const override { return 4; }
        std::int32_t Height() const override { return 3; }
        void ReadRow(std::int32_t, Rgb* pixels) override { std::fill(pixels, pixels + 4, Rgb{9, 99, 199}); }
    };
    void Note(const DecodeLimits& limits) {
        std::lock_guard<std::mutex> lock(m_mutex);
        budgets.insert(&limits.Budget());
        total = limits.Budget().Total();
    }
    std::mutex m_mutex;
};

class FilesInMemory final : public AtomicOutput {
public:
    void Write(const fs::path& path, const std::vector<std::uint8_t>&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        written.push_back(path);
    }
    std::vector<fs::path> written;

private:
    std::mutex m_mutex;
};

// Every worker decodes under the one budget of the run, of the size asked for.
TEST(BatchBudgetTest, EveryWorkerSharesTheRunsOneBudget) {
    // Its own for this run: two runs side by side must not share it.
    const fs::path folder = fs::temp_directory_path() / ("zelvane-batch-budget-test-" + std::to_string(std::random_device()()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> args = {"-q", "-j", "4", "--memory-budget", "5", "-d", folder};
    for (int i = 0; i < 12; ++i) {
        const fs::path input = folder / ("in" + std::to_string(i) + ".pic");
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before the run starts.
        std::ofstream(input) << "picture";
        args.push_back(input);
    }
    BudgetNotingDecoder decoder;
    FilesInMemory files;
    std::istringstream in;
    std::ostringstream out, log;
    EXPECT_EQ(RunZlvconvert(args, decoder, files, in, out, log), kExitSuccess) << log.str();
    EXPECT_EQ(files.written.size(), 12u);
    EXPECT_EQ(decoder.budgets.size(), 1u);
    // The option counts in units of 2^20 bytes: 5 becomes 5242880.
    EXPECT_EQ(decoder.total, std::uint64_t{5} << 20);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zelvane
