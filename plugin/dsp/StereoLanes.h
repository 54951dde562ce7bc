#pragma once
// Two channels side by side in one vector register, so a stereo chunk's per-channel filters run
// in half the instructions. SSE2 intrinsics where the target has them (every x86-64 compiler,
// MSVC included), plain arrays elsewhere; no compiler-specific vector types.

#include "ModelSupport.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QM_STEREO_SSE2 1
#else
#define QM_STEREO_SSE2 0
#endif

namespace qm::dsp
{
/** Two floats, one per channel (lanes 2 and 3 of the register are carried along unused). */
struct StereoFloat
{
#if QM_STEREO_SSE2
    __m128 v;
    static StereoFloat of (float left, float right) noexcept { return {_mm_setr_ps (left, right, 0.0f, 0.0f)}; }
    static StereoFloat all (float x) noexcept { return {_mm_set1_ps (x)}; }
    float operator[] (int lane) const noexcept
    {
        alignas (16) float out[4];
        _mm_store_ps (out, v);
        return out[lane];
    }
#else
    float v[2];
    static StereoFloat of (float left, float right) noexcept { return {{left, right}}; }
    static StereoFloat all (float x) noexcept { return {{x, x}}; }
    float operator[] (int lane) const noexcept { return v[lane]; }
#endif
};

/** Two doubles, one per channel. */
struct StereoDouble
{
#if QM_STEREO_SSE2
    __m128d v;
    static StereoDouble of (double left, double right) noexcept { return {_mm_setr_pd (left, right)}; }
    static StereoDouble all (double x) noexcept { return {_mm_set1_pd (x)}; }
    double operator[] (int lane) const noexcept { return lane == 0 ? _mm_cvtsd_f64 (v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
#else
    double v[2];
    static StereoDouble of (double left, double right) noexcept { return {{left, right}}; }
    static StereoDouble all (double x) noexcept { return {{x, x}}; }
    double operator[] (int lane) const noexcept { return v[lane]; }
#endif
};

#if QM_STEREO_SSE2
inline StereoFloat operator+ (StereoFloat a, StereoFloat b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
inline StereoFloat operator- (StereoFloat a, StereoFloat b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
inline StereoFloat operator* (StereoFloat a, StereoFloat b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }
inline StereoFloat operator/ (StereoFloat a, StereoFloat b) noexcept { return {_mm_div_ps (a.v, b.v)}; }
inline StereoFloat min (StereoFloat a, StereoFloat b) noexcept { return {_mm_min_ps (a.v, b.v)}; }
inline StereoFloat max (StereoFloat a, StereoFloat b) noexcept { return {_mm_max_ps (a.v, b.v)}; }
inline StereoFloat squareRoot (StereoFloat a) noexcept { return {_mm_sqrt_ps (a.v)}; }
inline StereoFloat abs (StereoFloat a) noexcept { return {_mm_andnot_ps (_mm_set1_ps (-0.0f), a.v)}; }
/** x kept unless |x| is below the floor (a NaN passes, as in the scalar flush). */
inline StereoFloat flushTiny (StereoFloat x) noexcept
{
    return {_mm_andnot_ps (_mm_cmplt_ps (abs (x).v, _mm_set1_ps (denormalFloor)), x.v)};
}

inline StereoDouble operator+ (StereoDouble a, StereoDouble b) noexcept { return {_mm_add_pd (a.v, b.v)}; }
inline StereoDouble operator- (StereoDouble a, StereoDouble b) noexcept { return {_mm_sub_pd (a.v, b.v)}; }
inline StereoDouble operator* (StereoDouble a, StereoDouble b) noexcept { return {_mm_mul_pd (a.v, b.v)}; }
inline StereoDouble flushTiny (StereoDouble x) noexcept
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x.v);
    return {_mm_andnot_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd ((double)denormalFloor)), x.v)};
}
#else
template <typename Op> inline StereoFloat eachLane (StereoFloat a, StereoFloat b, Op op) noexcept
{
    return StereoFloat::of (op (a.v[0], b.v[0]), op (a.v[1], b.v[1]));
}
inline StereoFloat operator+ (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x + y; }); }
inline StereoFloat operator- (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x - y; }); }
inline StereoFloat operator* (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x * y; }); }
inline StereoFloat operator/ (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x / y; }); }
inline StereoFloat min (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x < y ? x : y; }); }
inline StereoFloat max (StereoFloat a, StereoFloat b) noexcept { return eachLane (a, b, [] (float x, float y) { return x > y ? x : y; }); }
inline StereoFloat squareRoot (StereoFloat a) noexcept { return StereoFloat::of (std::sqrt (a.v[0]), std::sqrt (a.v[1])); }
inline StereoFloat abs (StereoFloat a) noexcept { return StereoFloat::of (std::abs (a.v[0]), std::abs (a.v[1])); }
inline StereoFloat flushTiny (StereoFloat x) noexcept
{
    return StereoFloat::of (flushTiny (x.v[0]), flushTiny (x.v[1]));
}

inline StereoDouble operator+ (StereoDouble a, StereoDouble b) noexcept { return StereoDouble::of (a.v[0] + b.v[0], a.v[1] + b.v[1]); }
inline StereoDouble operator- (StereoDouble a, StereoDouble b) noexcept { return StereoDouble::of (a.v[0] - b.v[0], a.v[1] - b.v[1]); }
inline StereoDouble operator* (StereoDouble a, StereoDouble b) noexcept { return StereoDouble::of (a.v[0] * b.v[0], a.v[1] * b.v[1]); }
inline StereoDouble flushTiny (StereoDouble x) noexcept
{
    return StereoDouble::of (flushTiny (x.v[0]), flushTiny (x.v[1]));
}
#endif

// A plain number on either side stands for itself in both lanes.
inline StereoFloat operator+ (float a, StereoFloat b) noexcept { return StereoFloat::all (a) + b; }
inline StereoFloat operator+ (StereoFloat a, float b) noexcept { return a + StereoFloat::all (b); }
inline StereoFloat operator- (float a, StereoFloat b) noexcept { return StereoFloat::all (a) - b; }
inline StereoFloat operator- (StereoFloat a, float b) noexcept { return a - StereoFloat::all (b); }
inline StereoFloat operator* (float a, StereoFloat b) noexcept { return StereoFloat::all (a) * b; }
inline StereoFloat operator* (StereoFloat a, float b) noexcept { return a * StereoFloat::all (b); }
inline StereoDouble operator* (double a, StereoDouble b) noexcept { return StereoDouble::all (a) * b; }

inline StereoDouble widen (StereoFloat x) noexcept
{
#if QM_STEREO_SSE2
    return {_mm_cvtps_pd (x.v)};
#else
    return StereoDouble::of (x.v[0], x.v[1]);
#endif
}

inline StereoFloat narrow (StereoDouble x) noexcept
{
#if QM_STEREO_SSE2
    return {_mm_cvtpd_ps (x.v)};
#else
    return StereoFloat::of ((float)x.v[0], (float)x.v[1]);
#endif
}

/** The larger lane. */
inline float largerLane (StereoFloat x) noexcept { return std::max (x[0], x[1]); }

// The same operations on one plain channel, so a stage templated on its lane type serves a stereo
// pair and a single channel alike. min and max pick as the vector instructions do.
inline float min (float a, float b) noexcept { return a < b ? a : b; }
inline float max (float a, float b) noexcept { return a > b ? a : b; }
inline float squareRoot (float x) noexcept { return std::sqrt (x); }
inline float abs (float x) noexcept { return std::abs (x); }
inline double widen (float x) noexcept { return x; }
inline float narrow (double x) noexcept { return (float)x; }
inline float largerLane (float x) noexcept { return x; }

/** The wider lane type: double for float, StereoDouble for StereoFloat. */
template <typename Lane> using WideLane = decltype (widen (Lane{}));

/** A plain number in every lane. */
template <typename Lane> inline Lane splat (float x) noexcept
{
    if constexpr (std::is_same_v<Lane, float>)
        return x;
    else
        return StereoFloat::all (x);
}

/** How many channels one lane value carries. */
template <typename Lane> constexpr int channelsPerLane = std::is_same_v<Lane, float> ? 1 : 2;

/** Calls f (lane value of a, lane value of b) for every lane. */
template <typename F> inline void forEachLane (float a, float b, F&& f) { f (a, b); }
template <typename F> inline void forEachLane (StereoFloat a, StereoFloat b, F&& f)
{
    f (a[0], b[0]);
    f (a[1], b[1]);
}

/** Channel `first` (and the next, for a stereo lane) of sample i. */
template <typename Lane> inline Lane loadLanes (const float* const* channels, int first, int i) noexcept
{
    if constexpr (std::is_same_v<Lane, float>)
        return channels[first][i];
    else
        return StereoFloat::of (channels[first][i], channels[first + 1][i]);
}

template <typename Lane> inline void storeLanes (float* const* channels, int first, int i, Lane x) noexcept
{
    if constexpr (std::is_same_v<Lane, float>)
        channels[first][i] = x;
    else
    {
        channels[first][i] = x[0];
        channels[first + 1][i] = x[1];
    }
}
} // namespace qm::dsp
