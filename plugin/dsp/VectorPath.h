#pragma once
// The vector path a circuit model's per-sample loop runs on, chosen once from the CPU's features.
//
// The loops are written once; QM_BASELINE_BUILD and QM_AVX2_FMA_BUILD mark the two functions that
// instantiate them. Both inline everything they call (flatten), so the AVX2+FMA build is the whole
// loop compiled for those instructions, and nothing it calls is a shared out-of-line copy that a
// CPU without them would also reach. Other compilers and CPUs get the baseline build only.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QM_HAS_AVX2_FMA_BUILD 1
#define QM_BASELINE_BUILD __attribute__ ((flatten))
#define QM_AVX2_FMA_BUILD __attribute__ ((flatten, target ("avx2,fma")))
#else
#define QM_HAS_AVX2_FMA_BUILD 0
#define QM_BASELINE_BUILD
#define QM_AVX2_FMA_BUILD
#endif

#include <cstdlib>
#include <cstring>

namespace qm::dsp
{
enum class VectorPath
{
    baseline, // SSE2 on x86-64, whatever the compiler targets elsewhere
    avx2Fma   // AVX2 with fused multiply-add
};

/** Whether this CPU (and its operating system) can run the AVX2+FMA build. */
inline bool cpuRunsAvx2Fma() noexcept
{
#if QM_HAS_AVX2_FMA_BUILD
    // libgcc's check includes the operating system saving the wide registers.
    static const bool runs = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return runs;
#else
    return false;
#endif
}

/** The fastest path this machine runs, unless the environment variable QM_VECTOR_PATH says
    "baseline" (for measuring and checking the baseline build on a machine that has both). */
inline VectorPath bestVectorPath() noexcept
{
    static const bool baselineWanted = []
    {
        const char* wanted = std::getenv ("QM_VECTOR_PATH");
        return wanted != nullptr && std::strcmp (wanted, "baseline") == 0;
    }();
    return cpuRunsAvx2Fma() && !baselineWanted ? VectorPath::avx2Fma : VectorPath::baseline;
}

/** The wanted path if this machine runs it, else the baseline. */
inline VectorPath runnablePath (VectorPath wanted) noexcept
{
    return wanted == VectorPath::avx2Fma && !cpuRunsAvx2Fma() ? VectorPath::baseline : wanted;
}
} // namespace qm::dsp
