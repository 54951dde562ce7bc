#pragma once
// Counts the operator new calls a thread makes while it has counting switched on. qm-host
// replaces the global operator new for this; a loaded plug-in's allocations pass through it too.

namespace qmhost
{
/** Switches counting on or off for the calling thread. */
void countAllocationsOnThisThread (bool on) noexcept;
/** Allocations counted so far, over all threads. */
long countedAllocations() noexcept;
} // namespace qmhost
