#pragma once
// Runs one piece of work per index of a batch on several threads and hands
// the results back in index order on the calling thread, so a batch can use
// every processor and still report its inputs in the order given.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zelvane {

// The processors this process may run on (its affinity), at least 1.
unsigned UsableProcessorCount();

struct OrderedRunLimits {
    unsigned threads = 1;
    // Indices taken at most this far beyond the oldest not yet delivered, so
    // finished results waiting for a slow one before them stay few.
    std::size_t window = 64;
    // idle is called after this long waiting for the next result.
    std::chrono::milliseconds idleAfter{100};
};

// The ring of results a run keeps: the window, and never fewer than the threads.
inline std::size_t SlotsFor(const OrderedRunLimits& limits) {
    return std::max<std::size_t>({limits.window, limits.threads, 1});
}

// Calls work(i) for every i in [0, count) on limits.threads threads, and
// deliver(i) on the calling thread in index order, each once work(i) has
// returned; idle() when the next result is long in coming. With one thread
// the calling thread does the work: work(0), deliver(0), work(1), ...
// An exception from work(i) is thrown from here when i's turn comes, after
// every thread has stopped; so is one from deliver or idle. On POSIX the
// worker threads take none of SIGINT, SIGTERM and SIGHUP: their handlers run
// on the calling thread.
void RunIndicesInOrder(std::size_t count, const OrderedRunLimits& limits, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& deliver, const std::function<void()>& idle = {});

// The same with a result per index: work(i) returns it, deliver(i, result)
// takes it. Results wait in a ring of limits.window slots.
template <typename Result, typename Work, typename Deliver>
void RunInOrder(std::size_t count, const OrderedRunLimits& limits, Work work, Deliver deliver,
                const std::function<void()>& idle = {}) {
    const std::size_t slots = SlotsFor(limits);
    std::vector<std::optional<Result>> results(slots);
    RunIndicesInOrder(
        count, limits, [&](std::size_t i) { results[i % slots].emplace(work(i)); },
        [&](std::size_t i) {
            std::optional<Result>& slot = results[i % slots];
            deliver(i, *slot);
            slot.reset();
        },
        idle);
}

}  // namespace zelvane
