#pragma once
// The signals the circuit models' fast builds are compared on against their reference builds:
// sines at four levels, full-scale noise and a drum loop. Deterministic.

#include "plugin/dsp/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qm::test::signals
{
constexpr double twoPi = 6.283185307179586;
/** 0.01 dB as a relative error. */
inline const double budget = std::pow (10.0, 0.01 / 20.0) - 1.0;

using Signal = std::vector<std::vector<float>>; // [channel][sample]

inline Signal sine (double rate, double levelDb, int channels, double seconds)
{
    Signal s ((size_t)channels, std::vector<float> ((size_t)(seconds * rate)));
    const double peak = std::pow (10.0, levelDb / 20.0);
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < s[(size_t)c].size(); ++i)
            s[(size_t)c][i] = (float)(peak * std::sin (twoPi * (1000.0 + 250.0 * c) * (double)i / rate));
    return s;
}

inline Signal fullScaleNoise (double rate, int channels, double seconds)
{
    Signal s ((size_t)channels, std::vector<float> ((size_t)(seconds * rate)));
    std::mt19937 random (17);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (auto& channel : s)
        for (auto& x : channel)
            x = uniform (random);
    return s;
}

/** Kick on every beat, snare on two and four, hats on the eighths, at 120 bpm. */
inline Signal drumLoop (double rate, int channels, double seconds)
{
    const size_t length = (size_t)(seconds * rate);
    std::vector<float> mono (length, 0.0f);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const size_t eighth = (size_t)(0.25 * rate);
    for (size_t start = 0, n = 0; start < length; start += eighth, ++n)
        for (size_t i = 0; i < (size_t)(0.3 * rate) && start + i < length; ++i)
        {
            const double t = (double)i / rate;
            float hit = 0.15f * uniform (random) * (float)std::exp (-t / 0.01); // hat
            if (n % 2 == 0)
                hit += (float)(0.8 * std::sin (twoPi * (50.0 * t + 2.0 * (1.0 - std::exp (-t / 0.03)))) *
                               std::exp (-t / 0.12)); // kick
            if (n % 4 == 2)
                hit += 0.5f * uniform (random) * (float)std::exp (-t / 0.05); // snare
            mono[start + i] += hit;
        }
    return Signal ((size_t)channels, mono);
}

using NamedSignals = std::vector<std::pair<std::string, Signal>>;

inline NamedSignals testSignals (double rate, int channels)
{
    NamedSignals s;
    for (const double level : {-40.0, -20.0, -10.0, 0.0})
        s.emplace_back ("sine " + std::to_string ((int)level) + " dBFS", sine (rate, level, channels, 0.75));
    s.emplace_back ("full-scale noise", fullScaleNoise (rate, channels, 0.75));
    s.emplace_back ("drum loop", drumLoop (rate, channels, 1.5));
    return s;
}

/** A model's output and its gain-reduction reading after every chunk. */
struct ModelRun
{
    Signal audio;
    std::vector<float> reductionDb;
};

/** Feeds the signal through a prepared model in chunks; beforeChunk (firstSample) runs before each
    one, to push or change the model's parameters. */
template <typename Model, typename BeforeChunk>
ModelRun runInChunks (Model& model, const Signal& in, int chunk, BeforeChunk&& beforeChunk)
{
    ModelRun out{in, {}};
    std::vector<float*> pointers (in.size());
    for (size_t start = 0; start < in[0].size(); start += (size_t)chunk)
    {
        beforeChunk (start);
        for (size_t c = 0; c < in.size(); ++c)
            pointers[c] = out.audio[c].data() + start;
        const int n = (int)std::min<size_t> ((size_t)chunk, in[0].size() - start);
        out.reductionDb.push_back (model.processChunk (pointers.data(), (int)in.size(), n));
    }
    return out;
}

/** The largest difference between two runs' readings, in dB. */
inline double worstReadingDifferenceDb (const ModelRun& a, const ModelRun& b)
{
    double worst = 0.0;
    for (size_t k = 0; k < a.reductionDb.size(); ++k)
        worst = std::max (worst, (double)std::abs (a.reductionDb[k] - b.reductionDb[k]));
    return worst;
}

/** The vector paths this machine runs, baseline first. */
inline std::vector<qm::dsp::VectorPath> runnablePaths()
{
    std::vector<qm::dsp::VectorPath> paths{qm::dsp::VectorPath::baseline};
    if (qm::dsp::cpuRunsAvx2Fma())
        paths.push_back (qm::dsp::VectorPath::avx2Fma);
    return paths;
}

/** The largest difference between two runs, and the first run's peak. */
inline std::pair<double, double> worstDifferenceAndPeak (const Signal& reference, const Signal& other)
{
    double worst = 0.0, peak = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (size_t i = 0; i < reference[c].size(); ++i)
        {
            worst = std::max (worst, std::abs ((double)other[c][i] - reference[c][i]));
            peak = std::max (peak, (double)std::abs (reference[c][i]));
        }
    return {worst, peak};
}
} // namespace qm::test::signals
