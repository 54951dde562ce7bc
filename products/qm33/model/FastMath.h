#pragma once
// Bounded-error replacements for exp2, log2, pow and tanh on the optical model's per-sample path.
// The library versions cost tens of nanoseconds a call and the cell needs a dozen of them for
// every sample; these are branch-free, inline and accurate to a few parts in ten million (the
// tests hold each to its bound against the library over the ranges the model reaches).
//
// There are also four-lane versions on qm::dsp::QuadFloat; they run the same operations in the
// same order as the scalar ones, so both give identical results.
//
// They assume round-to-nearest (the default) and plain IEEE arithmetic: build without fast-math,
// which could fold the rounding step in exp2 away.

#include "plugin/dsp/QuadLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace qm::fastmath
{
namespace detail
{
    constexpr float roundingShift = 12582912.0f;                   // 1.5 * 2^23: adding it rounds to an integer
    constexpr std::int32_t shiftedExponentBias = 127 - 0x4b400000; // turns the shifted bits into n + 127
    constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u;
    constexpr float exp2Low = -126.0f, exp2High = 126.0f;

    /** 2^f for f in -0.5 .. 0.5: minimax degree 6, evaluated in pairs to keep the chain short. */
    template <typename V> inline V exp2Fraction (V f) noexcept
    {
        const V f2 = f * f;
        const V low = 1.0f + f * 6.931472028550421e-1f;
        const V mid = 2.402264791363012e-1f + f * 5.550332471162809e-2f;
        const V high = 9.618437357674640e-3f + f * 1.339887440266574e-3f + f2 * 1.535336188319500e-4f;
        return low + f2 * (mid + f2 * high);
    }

    /** log2 (1 + t) for t in sqrt(0.5) - 1 .. sqrt(2) - 1: ln (1 + t) = t - t^2/2 + t^3 P(t). */
    template <typename V> inline V log2OnePlus (V t) noexcept
    {
        const V t2 = t * t;
        const V t4 = t2 * t2;
        const V p01 = 3.3333331174e-1f + t * -2.4999993993e-1f;
        const V p23 = 2.0000714765e-1f + t * -1.6668057665e-1f;
        const V p45 = 1.4249322787e-1f + t * -1.2420140846e-1f;
        const V p67 = 1.1676998740e-1f + t * -1.1514610310e-1f;
        const V p = (p01 + t2 * p23) + t4 * ((p45 + t2 * p67) + t4 * 7.0376836292e-2f);
        const V ln = t - 0.5f * t2 + t * t2 * p;
        return ln * 1.44269504088896341f;
    }
} // namespace detail

/** 2^x, relative error below 2e-7. Inputs are clamped to [-126, 126], so the result is always a
    normal float (never a denormal, never infinite). */
inline float exp2 (float x) noexcept
{
    x = x < detail::exp2Low ? detail::exp2Low : (x > detail::exp2High ? detail::exp2High : x);
    const float shifted = x + detail::roundingShift;
    const float whole = shifted - detail::roundingShift;
    // The low mantissa bits of the shifted value are the integer itself.
    const float scale = std::bit_cast<float> (
        (std::bit_cast<std::uint32_t> (shifted) + (std::uint32_t)detail::shiftedExponentBias) << 23);
    return detail::exp2Fraction (x - whole) * scale;
}

/** log2 (x) for x > 0, error below 2e-7 plus the rounding of the result. Zero and denormals give
    about -127, which the callers only feed to exp2 (whose clamp makes it negligible). */
inline float log2 (float x) noexcept
{
    // x = 2^e * m with m in sqrt(0.5) .. sqrt(2), in integer arithmetic (no branch).
    const std::uint32_t shifted = std::bit_cast<std::uint32_t> (x) - detail::sqrtHalfBits;
    const float exponent = (float)(std::bit_cast<std::int32_t> (shifted) >> 23);
    const float m = std::bit_cast<float> ((shifted & 0x007fffffu) + detail::sqrtHalfBits);
    return exponent + detail::log2OnePlus (m - 1.0f);
}

/** x^y for x > 0 (x = 0 gives a value below 1e-37 for y >= 1). */
inline float pow (float x, float y) noexcept
{
    return exp2 (y * log2 (x));
}

/** tanh (x), relative error below 3e-7 everywhere (small arguments keep their relative accuracy). */
inline float tanh (float x) noexcept
{
    const float a = std::abs (x);

    // Near zero an odd polynomial, so tanh(x) - x keeps its precision.
    const float z = x * x;
    const float poly =
        (((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
        3.33332819422e-1f;
    const float nearZero = x + x * z * poly;

    // Elsewhere 1 - 2 / (e^2a + 1); beyond 9 that is 1 in float.
    const float e = exp2 ((a > 9.0f ? 9.0f : a) * 2.88539008177792681f); // 2 / ln 2; NaN stays NaN
    const float far = std::copysign (1.0f - 2.0f / (e + 1.0f), x);

    return a < 0.625f ? nearZero : far;
}

/** Four lanes of exp2 (float), with identical results. */
inline qm::dsp::QuadFloat exp2 (qm::dsp::QuadFloat x) noexcept
{
#if QM_QUAD_SSE2
    const __m128 clamped = _mm_min_ps (_mm_max_ps (x.v, _mm_set1_ps (detail::exp2Low)), _mm_set1_ps (detail::exp2High));
    const __m128 shift = _mm_set1_ps (detail::roundingShift);
    const __m128 shifted = _mm_add_ps (clamped, shift);
    const __m128 whole = _mm_sub_ps (shifted, shift);
    const __m128i biased = _mm_add_epi32 (_mm_castps_si128 (shifted), _mm_set1_epi32 (detail::shiftedExponentBias));
    const qm::dsp::QuadFloat scale{_mm_castsi128_ps (_mm_slli_epi32 (biased, 23))};
    return detail::exp2Fraction (qm::dsp::QuadFloat{_mm_sub_ps (clamped, whole)}) * scale;
#else
    return {{exp2 (x.v[0]), exp2 (x.v[1]), exp2 (x.v[2]), exp2 (x.v[3])}};
#endif
}

/** Four lanes of log2 (float), with identical results. */
inline qm::dsp::QuadFloat log2 (qm::dsp::QuadFloat x) noexcept
{
#if QM_QUAD_SSE2
    const __m128i offset = _mm_set1_epi32 ((int)detail::sqrtHalfBits);
    const __m128i shifted = _mm_sub_epi32 (_mm_castps_si128 (x.v), offset);
    const qm::dsp::QuadFloat exponent{_mm_cvtepi32_ps (_mm_srai_epi32 (shifted, 23))};
    const qm::dsp::QuadFloat m{
        _mm_castsi128_ps (_mm_add_epi32 (_mm_and_si128 (shifted, _mm_set1_epi32 (0x007fffff)), offset))};
    return exponent + detail::log2OnePlus (m - 1.0f);
#else
    return {{log2 (x.v[0]), log2 (x.v[1]), log2 (x.v[2]), log2 (x.v[3])}};
#endif
}

inline qm::dsp::QuadFloat pow (qm::dsp::QuadFloat x, float y) noexcept
{
    return exp2 (y * log2 (x));
}
} // namespace qm::fastmath
