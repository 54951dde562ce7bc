/*
 * Replaces the program's global operator new and delete so that heap allocations can be counted.
 * The new forms end in allocate or allocateAligned, which count first and then take a block from
 * the C runtime; the delete forms hand it back with the matching free and count nothing. A thread
 * switches its own counting on, runs the code to be measured, switches it off and reads its count.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace
{
// A constant initialiser means operator new can read this at any time, even before the program's
// dynamic initialisers have run.
thread_local bool counting = false;
thread_local long countedHere = 0;
// Switching counting on does not reset this total, so measuring one stretch takes the difference
// of two readings.
std::atomic<long> countedEverywhere{0};

void count() noexcept
{
    if (counting)
    {
        ++countedHere;
        // Relaxed order is enough for a tally: no other data is published through it.
        countedEverywhere.fetch_add (1, std::memory_order_relaxed);
    }
}

void* allocate (std::size_t size)
{
    // Counted before the memory is requested, so a failed attempt counts as well.
    count();
    // malloc may answer a request for zero bytes with null, which would pass for a failure here;
    // operator new has to return a real pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    count();
    const auto a = (std::size_t)alignment;
#if defined(_WIN32)
    // The Windows C runtime has no aligned_alloc; its aligned blocks need _aligned_free.
    if (void* p = _aligned_malloc (size == 0 ? a : size, a))
        return p;
#else
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at 64 gives (163 / 64) * 64 = 128.
    if (void* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;
#endif
    throw std::bad_alloc();
}

void* allocateOrNull (std::size_t size) noexcept
{
    // Nothing may escape a noexcept function, so the failure becomes null here.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Has to branch on the same condition as allocateAligned, so that each block returns to the
// runtime call that matches its origin.
void freeAligned (void* p)
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}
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
    return allocateOrNull (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
// The aligned nothrow forms are spelled out too: a runtime that brings its own (the address
// sanitizer's) would otherwise serve them and free what this file's delete then frees again.
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
// The sized forms ignore the size, since free needs only the pointer.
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

namespace qm::allocations
{
void countOnThisThread (bool on) noexcept
{
    // Switching off leaves the count readable; switching on again, even while counting, starts
    // from zero.
    if (on)
        countedHere = 0;
    counting = on;
}

long countedOnThisThread() noexcept
{
    return countedHere;
}

long countedOnAllThreads() noexcept
{
    return countedEverywhere.load (std::memory_order_relaxed);
}
} // namespace qm::allocations
// A nothrow new expression calls this form when the constructor throws; an ordinary delete
// expression does not.
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    freeAligned (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    freeAligned (p);
}
