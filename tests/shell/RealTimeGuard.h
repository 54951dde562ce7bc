#pragma once
// Counts heap allocations and mutex locks made by the current thread while a guard is alive.
// The allocations are counted by the allocation counter the test links; the locks by this
// binary's own pthread_mutex_lock.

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
