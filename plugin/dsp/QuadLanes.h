#pragma once
// Four consecutive samples of one channel in one vector register, for the memoryless stages that
// run over a whole chunk. SSE2 intrinsics where the target has them (every x86-64 compiler, MSVC
// included), plain arrays elsewhere; no compiler-specific vector types.

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QM_QUAD_SSE2 1
#else
#define QM_QUAD_SSE2 0
#endif

namespace qm::dsp
{
struct QuadFloat
{
#if QM_QUAD_SSE2
    __m128 v;
    static QuadFloat all (float x) noexcept { return {_mm_set1_ps (x)}; }
    static QuadFloat load (const float* from) noexcept { return {_mm_loadu_ps (from)}; }
    void store (float* to) const noexcept { _mm_storeu_ps (to, v); }
#else
    float v[4];
    static QuadFloat all (float x) noexcept { return {{x, x, x, x}}; }
    static QuadFloat load (const float* from) noexcept { return {{from[0], from[1], from[2], from[3]}}; }
    void store (float* to) const noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
            to[lane] = v[lane];
    }
#endif
};

#if QM_QUAD_SSE2
inline QuadFloat operator+ (QuadFloat a, QuadFloat b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
inline QuadFloat operator- (QuadFloat a, QuadFloat b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
inline QuadFloat operator* (QuadFloat a, QuadFloat b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }
inline QuadFloat abs (QuadFloat a) noexcept { return {_mm_andnot_ps (_mm_set1_ps (-0.0f), a.v)}; }
#else
template <typename Op> inline QuadFloat eachLane (QuadFloat a, QuadFloat b, Op op) noexcept
{
    return {{op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3])}};
}
inline QuadFloat operator+ (QuadFloat a, QuadFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x + y; }); }
inline QuadFloat operator- (QuadFloat a, QuadFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x - y; }); }
inline QuadFloat operator* (QuadFloat a, QuadFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x * y; }); }
inline QuadFloat abs (QuadFloat a) noexcept { return {{std::abs (a.v[0]), std::abs (a.v[1]), std::abs (a.v[2]), std::abs (a.v[3])}}; }
#endif

// A plain number on either side stands for itself in every lane.
inline QuadFloat operator+ (float a, QuadFloat b) noexcept { return QuadFloat::all (a) + b; }
inline QuadFloat operator+ (QuadFloat a, float b) noexcept { return a + QuadFloat::all (b); }
inline QuadFloat operator- (float a, QuadFloat b) noexcept { return QuadFloat::all (a) - b; }
inline QuadFloat operator- (QuadFloat a, float b) noexcept { return a - QuadFloat::all (b); }
inline QuadFloat operator* (float a, QuadFloat b) noexcept { return QuadFloat::all (a) * b; }
inline QuadFloat operator* (QuadFloat a, float b) noexcept { return a * QuadFloat::all (b); }
} // namespace qm::dsp
