#include "RealTimeGuard.h"

#include "tools/allocations/AllocationCounter.h"

#include <atomic>
#if defined(__linux__)
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{
thread_local bool countingLocks = false;
thread_local long lockCount = 0;

#if defined(__linux__)
using MutexCall = int (*) (pthread_mutex_t*);

// Resolved on first use without a guarded static, whose guard could itself take a lock.
MutexCall resolve (std::atomic<MutexCall>& slot, const char* name)
{
    auto call = slot.load (std::memory_order_acquire);
    if (call == nullptr)
    {
        call = reinterpret_cast<MutexCall> (::dlvsym (RTLD_NEXT, name, "GLIBC_2.2.5"));
        slot.store (call, std::memory_order_release);
    }
    return call;
}

std::atomic<MutexCall> realLock{nullptr};
std::atomic<MutexCall> realTryLock{nullptr};
#endif
} // namespace

#if defined(__linux__)
// Every CriticalSection, std::mutex and condition variable of JUCE and the standard library
// ends up here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingLocks)
        ++lockCount;
    return resolve (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (countingLocks)
        ++lockCount;
    return resolve (realTryLock, "pthread_mutex_trylock") (mutex);
}
#endif

namespace qm::test
{
RealTimeGuard::RealTimeGuard() noexcept
{
    lockCount = 0;
    countingLocks = true;
    allocations::countOnThisThread (true);
}

RealTimeGuard::~RealTimeGuard() noexcept
{
    allocations::countOnThisThread (false);
    countingLocks = false;
}

long RealTimeGuard::allocations() const noexcept
{
    return allocations::countedOnThisThread();
}
long RealTimeGuard::locks() const noexcept
{
    return lockCount;
}
} // namespace qm::test
