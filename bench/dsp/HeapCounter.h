#pragma once
// Live heap bytes of the benchmark process (as malloc counts them), so a benchmark can report
// what one plug-in instance keeps.
#include <cstddef>

namespace qm::bench
{
std::size_t liveHeapBytes() noexcept;
}
