/*
 * Hands out shares of a fixed number of bytes to threads that need large buffers. Take books the
 * bytes under the mutex, waiting or throwing when they do not fit, and returns a Grant. Releasing
 * or destroying that Grant runs Return, which unbooks them and wakes the waiters.
 */
#include "memory_budget.h"

#include "conversion_error.h"

namespace zelvane {

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

// Grants this thread holds, of any budget: one that holds some never waits
// for more, since the thread that would give them back may be waiting too.
thread_local int t_grantsHeld = 0;

// Whole megabytes (a need rounded up, a budget down), or bytes below one.
std::string SizeText(std::uint64_t bytes, bool roundUp) {
    if (bytes < kMegabyte)
        return std::to_string(bytes) + " bytes";
    // 1048577 bytes give 2 MB rounded up but 1 MB rounded down, so a refused need never prints as
    // equal to the budget.
    return std::to_string(roundUp ? (bytes + kMegabyte - 1) / kMegabyte : bytes / kMegabyte) + " MB";
}

}  // namespace

MemoryBudget::Grant::Grant(Grant&& other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) {
    other.m_budget = nullptr;
    other.m_bytes = 0;
}

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
    if (this != &other) {
        Release();
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        other.m_budget = nullptr;
        other.m_bytes = 0;
    }
    return *this;
}

void MemoryBudget::Grant::Release() noexcept {
    if (!m_budget)
        return;
    m_budget->Return(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

MemoryBudget::Grant MemoryBudget::Take(std::uint64_t bytes, const std::string& what) {
    if (bytes == 0)
        return Grant();
    if (bytes > m_total)
        throw ConversionError("picture too large (" + (what.empty() ? std::string() : what + " ") + "needs " +
                              SizeText(bytes, true) + " to decode, more than the memory budget of " +
                              SizeText(m_total, false) + ")");
    std::unique_lock<std::mutex> lock(m_mutex);
    // A thread that holds a grant still gets another that fits; it is refused only where it would
    // have to wait.
    if (m_total - m_inUse < bytes && t_grantsHeld > 0)
        throw ConversionError("not enough memory (" + (what.empty() ? std::string() : what + " ") + "needs " +
                              SizeText(bytes, true) + " to decode while " + SizeText(m_inUse, true) + " of the " +
                              SizeText(m_total, false) + " memory budget are in use)");
    // Tested again on each wake, as another waiter may have been quicker. m_inUse never exceeds
    // m_total, so the subtraction cannot wrap.
    m_returned.wait(lock, [&] { return m_total - m_inUse >= bytes; });
    m_inUse += bytes;
    ++t_grantsHeld;
    return Grant(this, bytes);
}

std::uint64_t MemoryBudget::InUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

void MemoryBudget::Return(std::uint64_t bytes) noexcept {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inUse -= bytes;
    }
    --t_grantsHeld;
    // Waiters need different amounts: waking just one might pick one that still does not fit.
    m_returned.notify_all();
}

MemoryBudget& DefaultMemoryBudget() {
    static MemoryBudget budget;
    return budget;
}

}  // namespace zelvane
