// The fast builds of the FET model against the plain reference build (library maths, no law
// table, one channel loop): every output within 0.01 dB of the reference on the test signals, on
// each vector path this machine runs.
#include "products/qm11/model/FetModel.h"
#include "reference/ReferenceFetModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 96000.0;
constexpr int chunk = 32;
constexpr double twoPi = 6.283185307179586;
// 0.01 dB as a relative error.
const double budget = std::pow (10.0, 0.01 / 20.0) - 1.0;

using Signal = std::vector<std::vector<float>>; // [channel][sample]

Signal sine (double levelDb, int channels, double seconds)
{
    Signal s ((size_t)channels, std::vector<float> ((size_t)(seconds * rate)));
    const double peak = std::pow (10.0, levelDb / 20.0);
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < s[(size_t)c].size(); ++i)
            s[(size_t)c][i] = (float)(peak * std::sin (twoPi * (1000.0 + 250.0 * c) * (double)i / rate));
    return s;
}

Signal fullScaleNoise (int channels, double seconds)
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
Signal drumLoop (int channels, double seconds)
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

struct Output
{
    Signal audio;
    std::vector<float> reductionDb; // after every chunk
};

template <typename Model, typename... PrepareArgs>
Output run (const Signal& in, const FetModel::Parameters& p, PrepareArgs... prepareArgs)
{
    Model model;
    model.prepare (rate, (int)in.size(), prepareArgs...);
    typename Model::Parameters q;
    q.inputDb = p.inputDb;
    q.outputDb = p.outputDb;
    q.attackUs = p.attackUs;
    q.releaseMs = p.releaseMs;
    q.ratioIndex = p.ratioIndex;
    q.colour = p.colour;
    model.setParameters (q);

    Output out{in, {}};
    std::vector<float*> pointers (in.size());
    for (size_t start = 0; start < in[0].size(); start += chunk)
    {
        for (size_t c = 0; c < in.size(); ++c)
            pointers[c] = out.audio[c].data() + start;
        const int n = (int)std::min<size_t> (chunk, in[0].size() - start);
        out.reductionDb.push_back (model.processChunk (pointers.data(), (int)in.size(), n));
    }
    return out;
}

struct Setting
{
    const char* name;
    FetModel::Parameters parameters;
};

std::vector<Setting> settings()
{
    FetModel::Parameters fourToOne, all, twentyClean, fastDriven;
    all.ratioIndex = FetModel::allRatioIndex;
    twentyClean.ratioIndex = 3;
    twentyClean.colour = false;
    fastDriven.ratioIndex = 1;
    fastDriven.inputDb = 12.0f;
    fastDriven.attackUs = 20.0f;
    fastDriven.releaseMs = 50.0f;
    return {{"4:1", fourToOne}, {"All", all}, {"20:1 clean", twentyClean}, {"8:1 driven fast", fastDriven}};
}

std::vector<std::pair<std::string, Signal>> signals (int channels)
{
    std::vector<std::pair<std::string, Signal>> s;
    for (const double level : {-40.0, -20.0, -10.0, 0.0})
        s.emplace_back ("sine " + std::to_string ((int)level) + " dBFS", sine (level, channels, 0.75));
    s.emplace_back ("full-scale noise", fullScaleNoise (channels, 0.75));
    s.emplace_back ("drum loop", drumLoop (channels, 1.5));
    return s;
}

std::vector<qm::dsp::VectorPath> runnablePaths()
{
    std::vector<qm::dsp::VectorPath> paths{qm::dsp::VectorPath::baseline};
    if (qm::dsp::cpuRunsAvx2Fma())
        paths.push_back (qm::dsp::VectorPath::avx2Fma);
    return paths;
}
} // namespace

// Each output sample within 0.01 dB of the reference's, measured against the reference's peak over
// the whole signal (so zero crossings do not demand more than the level can show), and every
// gain-reduction reading within 0.01 dB.
TEST (FetModelAccuracy, EveryPathStaysWithinAHundredthOfADecibelOfTheReferenceOnTheTestSignals)
{
    for (const int channels : {2, 1, 3})
        for (const auto& [signalName, in] : signals (channels))
            for (const auto& setting : settings())
            {
                const auto reference = run<ReferenceFetModel> (in, setting.parameters);
                double peak = 0.0;
                for (const auto& channel : reference.audio)
                    for (const float y : channel)
                        peak = std::max (peak, (double)std::abs (y));

                for (const auto path : runnablePaths())
                {
                    SCOPED_TRACE (signalName + ", " + setting.name + ", " + std::to_string (channels) +
                                  " channels, path " + std::to_string ((int)path));
                    const auto fast = run<FetModel> (in, setting.parameters, path);
                    double worst = 0.0;
                    for (size_t c = 0; c < in.size(); ++c)
                        for (size_t i = 0; i < in[c].size(); ++i)
                            worst = std::max (worst, std::abs ((double)fast.audio[c][i] - reference.audio[c][i]));
                    EXPECT_LE (worst, budget * peak);

                    double worstReadingDb = 0.0;
                    for (size_t k = 0; k < fast.reductionDb.size(); ++k)
                        worstReadingDb = std::max (worstReadingDb,
                                                   (double)std::abs (fast.reductionDb[k] - reference.reductionDb[k]));
                    EXPECT_LE (worstReadingDb, 0.01);
                }
            }
}

TEST (FetModelAccuracy, PrepareTakesTheWantedPathOnlyWhereTheCpuRunsIt)
{
    FetModel model;
    model.prepare (rate, 2, qm::dsp::VectorPath::baseline);
    EXPECT_EQ (model.getVectorPath(), qm::dsp::VectorPath::baseline);
    model.prepare (rate, 2, qm::dsp::VectorPath::avx2Fma);
    EXPECT_EQ (model.getVectorPath(),
               qm::dsp::cpuRunsAvx2Fma() ? qm::dsp::VectorPath::avx2Fma : qm::dsp::VectorPath::baseline);
}
