#include "RealTimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{
thread_local bool counting = false;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocationCount;
    const auto a = (std::size_t)alignment;
#if defined(_WIN32)
    // The Windows C runtime has no aligned_alloc; its aligned blocks need _aligned_free.
    if (void* p = _aligned_malloc (size == 0 ? a : size, a))
        return p;
#else
    if (void* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;
#endif
    throw std::bad_alloc();
}

void freeAligned (void* p)
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}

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

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    freeAligned (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    freeAligned (p);
}

#if defined(__linux__)
// Every CriticalSection, std::mutex and condition variable of JUCE and the standard library
// ends up here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
        ++lockCount;
    return resolve (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (counting)
        ++lockCount;
    return resolve (realTryLock, "pthread_mutex_trylock") (mutex);
}
#endif

namespace qm::test
{
RealTimeGuard::RealTimeGuard() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    counting = true;
}

RealTimeGuard::~RealTimeGuard() noexcept
{
    counting = false;
}

long RealTimeGuard::allocations() const noexcept
{
    return allocationCount;
}
long RealTimeGuard::locks() const noexcept
{
    return lockCount;
}
} // namespace qm::test
