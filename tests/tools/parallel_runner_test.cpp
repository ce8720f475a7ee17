/*
 * Checks the promise that work spread over several threads is still delivered one result at a
 * time, in index order, on the thread that made the call. The work callbacks sleep for chosen
 * times to provoke disorder, and the delivery callbacks record what arrives. State touched by
 * workers is atomic, while state touched only in delivery is plain, because delivery stays on the
 * caller's thread.
 */
#include "parallel_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvane {
namespace {

using namespace std::chrono_literals;

OrderedRunLimits Threads(unsigned threads, std::size_t window = 64) {
    OrderedRunLimits limits;
    limits.threads = threads;
    limits.window = window;
    return limits;
}

// Later indices finish first, so only the runner's ordering can put them right.
TEST(ParallelRunnerTest, DeliversEveryResultOnceInIndexOrderOnTheCallingThread) {
    constexpr std::size_t kCount = 200;
    std::vector<std::size_t> delivered;
    std::atomic<int> otherThreads{0};
    const auto caller = std::this_thread::get_id();
    RunInOrder<std::string>(
        kCount, Threads(8),
        [&](std::size_t i) {
            otherThreads += std::this_thread::get_id() != caller;
            // Index 0 sleeps 200 % 7 * 300 = 1200 microseconds and index 4 not at all, so
            // neighbours finish out of order.
            std::this_thread::sleep_for(std::chrono::microseconds((kCount - i) % 7 * 300));
            return std::to_string(i);
        },
        [&](std::size_t i, std::string& result) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(result, std::to_string(i));
            delivered.push_back(i);
        });
    ASSERT_EQ(delivered.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(delivered[i], i);
    EXPECT_EQ(otherThreads.load(), static_cast<int>(kCount)) << "the work runs on the workers";
}

TEST(ParallelRunnerTest, OneThreadWorksAndDeliversInTurnOnTheCallingThread) {
    // Needs no lock only because work and delivery share the calling thread here.
    std::vector<std::string> steps;
    const auto caller = std::this_thread::get_id();
    RunInOrder<int>(
        3, Threads(1),
        [&](std::size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            steps.push_back("work " + std::to_string(i));
            return static_cast<int>(i);
        },
        [&](std::size_t i, int&) { steps.push_back("deliver " + std::to_string(i)); });
    EXPECT_EQ(steps, (std::vector<std::string>{"work 0", "deliver 0", "work 1", "deliver 1", "work 2", "deliver 2"}));
}

// A slow first input must not let the others run arbitrarily far ahead.
TEST(ParallelRunnerTest, WorkStaysWithinTheWindowOfTheOldestUndelivered) {
    constexpr std::size_t kWindow = 6;
    std::atomic<std::size_t> delivered{0};
    std::atomic<std::size_t> furthestAhead{0};
    RunInOrder<int>(
        60, Threads(4, kWindow),
        [&](std::size_t i) {
            // The count delivered is also the oldest undelivered index: item 9 with 4 delivered is
            // 5 ahead. It cannot wrap below zero, since an item is delivered only after its work
            // returns.
            const std::size_t ahead = i - delivered.load();
            std::size_t seen = furthestAhead.load();
            // Keeps the maximum over all threads. A failed exchange reloads seen, so the loop ends
            // once another thread has stored a value at least as large.
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
            }
            // Items 0, 20 and 40 hold up delivery and let the others run up against the window.
            if (i % 20 == 0)
                std::this_thread::sleep_for(20ms);
            return 0;
        },
        [&](std::size_t i, int&) { delivered = i + 1; });
    // A window of 6 allows at most 5 ahead.
    EXPECT_LT(furthestAhead.load(), kWindow);
    EXPECT_GT(furthestAhead.load(), 0u) << "the window was used at all";
}

TEST(ParallelRunnerTest, AFailureComesOutInItsTurnAfterTheResultsBeforeIt) {
    std::vector<std::size_t> delivered;
    const auto run = [&] {
        RunInOrder<int>(
            50, Threads(4),
            [](std::size_t i) {
                if (i == 17)
                    throw std::runtime_error("input 17");
                return 0;
            },
            [&](std::size_t i, int&) { delivered.push_back(i); });
    };
    EXPECT_THROW(run(), std::runtime_error);
    // Items 0 to 16 arrive before the failure of 17; anything finished beyond it is not delivered.
    ASSERT_EQ(delivered.size(), 17u);
    EXPECT_EQ(delivered.back(), 16u);
}

TEST(ParallelRunnerTest, IdleIsCalledWhileTheNextResultIsLate) {
    OrderedRunLimits limits = Threads(2);
    limits.idleAfter = 5ms;
    int idles = 0;
    RunIndicesInOrder(
        2, limits, [](std::size_t i) { std::this_thread::sleep_for(i == 0 ? 60ms : 0ms); }, [](std::size_t) {},
        [&] { ++idles; });
    // A wait of 60 ms with a call about every 5 ms leaves room for some twelve, so asking for
    // three tolerates a busy machine.
    EXPECT_GE(idles, 3);
}

TEST(ParallelRunnerTest, UsableProcessorsAreAtLeastOne) { EXPECT_GE(UsableProcessorCount(), 1u); }

}  // namespace
}  // namespace zelvane
