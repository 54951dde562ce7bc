#include "HeapCounter.h"

#include <malloc.h>

// Everything that reaches malloc counts, operator new and JUCE's HeapBlock alike: bytes in use in
// the arenas plus the large blocks malloc maps on its own.
std::size_t qm::bench::liveHeapBytes() noexcept
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
