#pragma once
// One allowance of memory for the large buffers of every picture a program
// decodes at once: a progressive JPEG's coefficients, a platform decoder's
// whole picture. Each worker's other memory is a few rows;
// these buffers are what grows with a stranger's file, so a batch of N
// workers would otherwise need N times the largest one at the same moment.
//
// A reader takes a Grant for its buffer before allocating it and holds it
// until the buffer is freed. When the budget has too little left, Take
// waits until other threads give theirs back. To rule out deadlock a thread
// holds at most one grant at a time: a thread that already holds one (of any
// budget) is refused instead of waiting, which also means a program without
// threads (the browser build) never waits. A grant is given back on the
// thread that took it (each reader is used by one thread).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace zelvane {

// 1 GB: a 179-megapixel progressive JPEG's coefficients in 4:4:4, or three
// 96 MP ones in 4:2:0.
constexpr std::uint64_t kDefaultMemoryBudgetBytes = std::uint64_t{1024} * 1024 * 1024;

class MemoryBudget {
public:
    // Holds `bytes` of its budget until destroyed or Release()d. Move-only.
    class Grant {
    public:
        Grant() = default;
        ~Grant() { Release(); }
        Grant(Grant&& other) noexcept;
        Grant& operator=(Grant&& other) noexcept;
        Grant(const Grant&) = delete;
        Grant& operator=(const Grant&) = delete;

        std::uint64_t Bytes() const { return m_bytes; }
        // Gives the bytes back now; a second call does nothing.
        void Release() noexcept;

    private:
        friend class MemoryBudget;
        Grant(MemoryBudget* budget, std::uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        MemoryBudget* m_budget = nullptr;
        std::uint64_t m_bytes = 0;
    };

    explicit MemoryBudget(std::uint64_t totalBytes = kDefaultMemoryBudgetBytes) : m_total(totalBytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Waits until `bytes` are free, then takes them. Throws ConversionError
    // "picture too large (WHAT needs N MB to decode, more than the memory
    // budget of M MB)" when bytes exceed the whole budget (`what` names the
    // picture, e.g. "a progressive 9000x6000 JPEG"; empty leaves it out),
    // and "not enough memory (...)" instead of waiting when this thread
    // already holds a grant. Zero bytes are granted at once.
    Grant Take(std::uint64_t bytes, const std::string& what = std::string());

    std::uint64_t Total() const { return m_total; }
    // What grants hold now (for tests and reports; may change at once).
    std::uint64_t InUse() const;

private:
    void Return(std::uint64_t bytes) noexcept;

    const std::uint64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::uint64_t m_inUse = 0;
};

// The budget of every decode that names none: kDefaultMemoryBudgetBytes,
// shared by the whole process.
MemoryBudget& DefaultMemoryBudget();

}  // namespace zelvane
