#pragma once
// Counts heap allocations and mutex locks made by the current thread while a guard is alive.
// The test binary replaces the global operator new/delete and pthread_mutex_lock for this.

namespace qm::test
{
class RealTimeGuard
{
public:
    RealTimeGuard() noexcept;
    ~RealTimeGuard() noexcept;

    long allocations() const noexcept;
    long locks() const noexcept;

    RealTimeGuard (const RealTimeGuard&) = delete;
    RealTimeGuard& operator= (const RealTimeGuard&) = delete;
};
} // namespace qm::test
