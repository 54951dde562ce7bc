#pragma once
// Counts the heap allocations each thread makes while it has counting switched on, to show that
// an audio thread allocates nothing. A program that links this library has its global operator
// new and delete replaced; a plug-in it loads allocates through them too. Never link it into a
// plug-in.

namespace qm::allocations
{
/** Switches counting on or off for the calling thread. Switching it on starts the thread's own
    count from zero. */
void countOnThisThread (bool on) noexcept;

/** What the calling thread allocated while counting, since it last switched counting on. */
long countedOnThisThread() noexcept;

/** Allocations counted so far, over all threads. */
long countedOnAllThreads() noexcept;
} // namespace qm::allocations
