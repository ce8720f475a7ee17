/*
 * Worker threads take indices in rising order under one mutex, run the work unlocked and record
 * its completion, or its exception, in a ring of slots indexed by i % window. The calling thread
 * waits for the oldest undelivered index, delivers it and then frees its slot, which lets the
 * workers go further. That order keeps two live indices from sharing a slot. With one thread, or
 * at most one index, the ring is skipped and the calling thread does everything in a plain loop.
 */
#include "parallel_runner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#endif

namespace zelvane {

namespace {

// Holds back the termination signals on this thread while it lives; threads
// started meanwhile keep them held for good.
class TerminationSignalsHeld {
public:
#ifdef _WIN32
    TerminationSignalsHeld() {}  // the console's events arrive on a thread of their own
#else
    TerminationSignalsHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    ~TerminationSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
#endif
public:
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
};

class OrderedRun {
public:
    OrderedRun(std::size_t count, const OrderedRunLimits& limits, const std::function<void(std::size_t)>& work)
        : m_count(count), m_window(SlotsFor(limits)), m_work(work),
          m_finished(m_window, false), m_errors(m_window) {
        // A new thread inherits its creator's signal mask, so the signals must be blocked before
        // the first worker starts; the previous mask returns when the constructor ends.
        const TerminationSignalsHeld held;
        try {
            for (unsigned t = 0; t < limits.threads; ++t)
                m_threads.emplace_back([this] { WorkUntilDone(); });
        } catch (...) {
            // The destructor does not run for a constructor that throws, and destroying a joinable
            // thread ends the program, so the threads already started are joined here.
            Stop();
            throw;
        }
    }

    ~OrderedRun() { Stop(); }
    OrderedRun(const OrderedRun&) = delete;
    OrderedRun& operator=(const OrderedRun&) = delete;

    // Waits until index i is done (i being the oldest not yet delivered),
    // calling idle after each idleAfter of waiting; rethrows work(i)'s exception.
    void WaitFor(std::size_t i, std::chrono::milliseconds idleAfter, const std::function<void()>& idle) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto done = [&] { return bool(m_finished[i % m_window]); };
        while (!done()) {
            if (!idle) {
                m_resultReady.wait(lock, done);
            } else if (!m_resultReady.wait_for(lock, idleAfter, done)) {
                // idle runs without the mutex, so workers can go on recording results and taking
                // indices meanwhile.
                lock.unlock();
                idle();
                lock.lock();
            }
        }
        if (const std::exception_ptr error = std::exchange(m_errors[i % m_window], nullptr))
            std::rethrow_exception(error);
    }

    // Index i has been delivered: its slot is free for i + window.
    void Delivered(std::size_t i) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished[i % m_window] = false;
            m_delivered = i + 1;
        }
        m_slotFree.notify_all();
    }

private:
    void WorkUntilDone() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // With a window of 4 and index 2 the oldest undelivered, 5 may be taken but 6 must
            // wait, since 6 % 4 is the slot that 2 still holds.
            m_slotFree.wait(lock, [&] { return m_stopping || m_next >= m_count || m_next < m_delivered + m_window; });
            if (m_stopping || m_next >= m_count)
                return;
            const std::size_t i = m_next++;
            lock.unlock();
            std::exception_ptr error;
            try {
                m_work(i);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_errors[i % m_window] = error;
            m_finished[i % m_window] = true;
            // Only the oldest undelivered index can end the wait; a later one that finishes early
            // is found by WaitFor's check before it waits.
            if (i == m_delivered)
                m_resultReady.notify_one();
        }
    }

    // Work already running is not interrupted: joining waits for it to return, while threads
    // waiting for a slot leave without taking another index.
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_slotFree.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    const std::size_t m_count;
    const std::size_t m_window;
    const std::function<void(std::size_t)>& m_work;
    std::mutex m_mutex;
    std::condition_variable m_slotFree;
    std::condition_variable m_resultReady;
    std::size_t m_next = 0;
    std::size_t m_delivered = 0;
    bool m_stopping = false;
    std::vector<char> m_finished;  // by slot: i % window
    std::vector<std::exception_ptr> m_errors;
    std::vector<std::thread> m_threads;
};

}  // namespace

unsigned UsableProcessorCount() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit: 12 (binary 1100) becomes 8, then 0, giving 2.
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
#else
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0)
        return static_cast<unsigned>(CPU_COUNT(&usable));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunIndicesInOrder(std::size_t count, const OrderedRunLimits& limits, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& deliver, const std::function<void()>& idle) {
    if (limits.threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            deliver(i);
        }
        return;
    }
    OrderedRunLimits used = limits;
    // Lowering threads can only shrink the ring, so the indices in flight still fit the slots
    // RunInOrder sized from the caller's limits.
    used.threads = static_cast<unsigned>(std::min<std::size_t>(limits.threads, count));
    // An exception from the loop below destroys run, which joins the workers before the caller
    // sees it.
    OrderedRun run(count, used, work);
    for (std::size_t i = 0; i < count; ++i) {
        run.WaitFor(i, limits.idleAfter, idle);
        deliver(i);
        run.Delivered(i);
    }
}

}  // namespace zelvane
