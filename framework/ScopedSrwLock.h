#pragma once
// Holds a slim reader-writer lock for one scope: shared (several holders at
// once) or exclusive (one holder, no shared ones).

#include <windows.h>

template <bool Exclusive>
class CScopedSrwLock {
public:
    explicit CScopedSrwLock(SRWLOCK& lock) : m_lock(lock) {
        if constexpr (Exclusive)
            ::AcquireSRWLockExclusive(&m_lock);
        else
            ::AcquireSRWLockShared(&m_lock);
    }
    ~CScopedSrwLock() {
        if constexpr (Exclusive)
            ::ReleaseSRWLockExclusive(&m_lock);
        else
            ::ReleaseSRWLockShared(&m_lock);
    }
    CScopedSrwLock(const CScopedSrwLock&) = delete;
    CScopedSrwLock& operator=(const CScopedSrwLock&) = delete;

private:
    SRWLOCK& m_lock;
};

using CExclusiveSrwLock = CScopedSrwLock<true>;
using CSharedSrwLock = CScopedSrwLock<false>;
