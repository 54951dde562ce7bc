// The allocation counter behind every "allocates nothing" check: each form of operator new is
// counted, on the counting thread only.
#include "tools/allocations/AllocationCounter.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace
{
using qm::allocations::countedOnAllThreads;
using qm::allocations::countedOnThisThread;
using qm::allocations::countOnThisThread;

// The same alignment must go to operator new and to the matching operator delete.
constexpr std::align_val_t wide{64};

// Direct calls: unlike new-expressions, the compiler may not drop them.
void allocateOnce()
{
    ::operator delete (::operator new (16));
}

TEST (AllocationCounter, CountsEveryFormOfOperatorNew)
{
    struct Form
    {
        const char* name;
        void (*allocateAndFree)();
    };
    // Each allocation is released by the operator delete that matches it; the nothrow forms pair
    // with the ordinary one. The lambdas capture nothing and become plain function pointers, so
    // calling them adds no allocation.
    const Form forms[] = {
        {"new", [] { ::operator delete (::operator new (16)); }},
        {"new[]", [] { ::operator delete[] (::operator new[] (16)); }},
        {"nothrow new", [] { ::operator delete (::operator new (16, std::nothrow)); }},
        {"nothrow new[]", [] { ::operator delete[] (::operator new[] (16, std::nothrow)); }},
        {"aligned new", [] { ::operator delete (::operator new (16, wide), wide); }},
        {"aligned new[]", [] { ::operator delete[] (::operator new[] (16, wide), wide); }},
        {"aligned nothrow new", [] { ::operator delete (::operator new (16, wide, std::nothrow), wide); }},
        {"zero bytes", [] { ::operator delete (::operator new (0)); }},
    };
    for (const auto& form : forms)
    {
        countOnThisThread (true);
        form.allocateAndFree();
        countOnThisThread (false);
        // Exactly one: the release must not count, nor may an array form that forwards to the
        // single form count twice.
        EXPECT_EQ (countedOnThisThread(), 1) << form.name;
    }
}

TEST (AllocationCounter, CountsOnlyWhileSwitchedOnAndStartsEachTimeFromZero)
{
    countOnThisThread (true);
    allocateOnce();
    allocateOnce();
    countOnThisThread (false);
    allocateOnce();
    // The third allocation came after the switch-off. The count stays readable until the next
    // start.
    EXPECT_EQ (countedOnThisThread(), 2);

    countOnThisThread (true);
    allocateOnce();
    countOnThisThread (false);
    EXPECT_EQ (countedOnThisThread(), 1);
}

TEST (AllocationCounter, EachThreadCountsItsOwnAndTheTotalHoldsThemAll)
{
    // The total also holds what earlier tests counted, so only the difference is compared.
    const long before = countedOnAllThreads();
    long countedThere = -1;
    std::thread other (
        [&countedThere]
        {
            countOnThisThread (true);
            allocateOnce();
            allocateOnce();
            countOnThisThread (false);
            countedThere = countedOnThisThread();
        });
    // After the join countedThere can be read without a race, and the thread's two allocations are
    // in the total.
    other.join();

    countOnThisThread (true);
    allocateOnce();
    countOnThisThread (false);

    EXPECT_EQ (countedThere, 2);
    EXPECT_EQ (countedOnThisThread(), 1);
    // Two from the other thread and one from this one.
    EXPECT_EQ (countedOnAllThreads() - before, 3);
}
} // namespace
