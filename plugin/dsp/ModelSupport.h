#pragma once
// Pieces both circuit models use: the flush that keeps decaying state out of the denormal range,
// the two-stage glide of a parameter and the dispatch of a chunk to its channel-count build.

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qm::dsp
{
/** Below this a carried state is stored as 0, so it never decays into the denormal range. */
constexpr float denormalFloor = 1.0e-20f;

inline float flushTiny (float x) noexcept
{
    return std::abs (x) < denormalFloor ? 0.0f : x;
}

inline double flushTiny (double x) noexcept
{
    return std::abs (x) < (double)denormalFloor ? 0.0 : x;
}

/** A parameter glided to its target through two cascaded one-pole stages sharing a coefficient.
    It lands exactly on the target once both stages are within a millionth of it. */
struct Glide
{
    float first = 0.0f, second = 0.0f;

    void jumpTo (float target) noexcept { first = second = target; }
    bool isAt (float target) const noexcept { return first == target && second == target; }

    float next (float target, float coefficient) noexcept
    {
        if (isAt (target))
            return target;

        first += (target - first) * coefficient;
        second += (first - second) * coefficient;

        const float tolerance = (std::abs (target) + 1.0f) * 1.0e-6f;
        if (std::abs (target - second) <= tolerance && std::abs (target - first) <= tolerance)
            jumpTo (target);
        return second;
    }
};

/** Calls run (std::integral_constant<int, N>{}, channelCount) with N = 2 for stereo, 1 for mono
    and 0 for any other count, so the common layouts get builds with their channel loops unrolled. */
template <typename Run> inline void dispatchChannels (int channelCount, Run&& run)
{
    if (channelCount == 2)
        run (std::integral_constant<int, 2>{}, 2);
    else if (channelCount == 1)
        run (std::integral_constant<int, 1>{}, 1);
    else
        run (std::integral_constant<int, 0>{}, channelCount);
}
} // namespace qm::dsp
