/*
 * Takes two readings, the calling thread's CPU time and the heap bytes in use, from the operating
 * system or the C runtime. Nothing is stored between calls, so a caller measures a stretch of work
 * by subtracting two readings.
 */
#include "ProcessStats.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <malloc.h>
#include <time.h>
#endif

namespace qm::platform
{
double threadCpuSeconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    // FILETIME splits a 64-bit count into two 32-bit halves; the high half is widened before the
    // shift, or its bits would be lost.
    auto ticks = [] (const FILETIME& t) { return ((unsigned long long) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    return (double) (ticks (kernel) + ticks (user)) * 1.0e-7; // 100 ns units
#else
    timespec t{};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
#endif
}

std::size_t heapBytesInUse()
{
#if defined(_WIN32)
    std::size_t used = 0;
    _HEAPINFO entry{};
    while (_heapwalk (&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
#else
    // The arenas' blocks in use plus the large blocks the allocator maps on its own.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace qm::platform
