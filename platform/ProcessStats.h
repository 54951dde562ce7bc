#pragma once

#include <cstddef>

namespace qm::platform
{
/** CPU time the calling thread has used so far, in seconds. */
double threadCpuSeconds();

/** Bytes of the process heap in use (the C runtime's allocator, which operator new uses). */
std::size_t heapBytesInUse();
} // namespace qm::platform
