// The fast builds of the FET model against the plain reference build (library maths, no law
// table, one channel loop): every output within 0.01 dB of the reference on the test signals, on
// each vector path this machine runs.
#include "products/qm11/model/FetModel.h"
#include "reference/ReferenceFetModel.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace qm::test::signals;
constexpr double rate = 96000.0;
constexpr int chunk = 32;

struct Setting
{
    const char* name;
    FetModel::Parameters parameters;
    std::optional<FetModel::Parameters> fromHalfway; // a change in the middle of the signal
};

template <typename Model> void push (Model& model, const FetModel::Parameters& p)
{
    typename Model::Parameters q;
    q.inputDb = p.inputDb;
    q.outputDb = p.outputDb;
    q.attackUs = p.attackUs;
    q.releaseMs = p.releaseMs;
    q.ratioIndex = p.ratioIndex;
    q.colour = p.colour;
    model.setParameters (q);
}

template <typename Model, typename... PrepareArgs>
ModelRun run (const Signal& in, const Setting& setting, PrepareArgs... prepareArgs)
{
    Model model;
    model.prepare (rate, (int)in.size(), prepareArgs...);
    push (model, setting.parameters);
    const size_t halfway = in[0].size() / 2 / chunk * chunk;
    return runInChunks (model, in, chunk,
                        [&] (size_t start)
                        {
                            if (start == halfway && setting.fromHalfway)
                                push (model, *setting.fromHalfway);
                        });
}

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
    // Outside "All" its make-up keeps following the programme, so that pressing it starts right.
    return {{"4:1", fourToOne, {}},
            {"All", all, {}},
            {"20:1 clean", twentyClean, {}},
            {"8:1 driven fast", fastDriven, {}},
            {"4:1, then All", fourToOne, all},
            {"All, then 4:1", all, fourToOne}};
}
} // namespace

// Each output sample within 0.01 dB of the reference's, measured against the reference's peak over
// the whole signal (so zero crossings do not demand more than the level can show), and every
// gain-reduction reading within 0.01 dB.
TEST (FetModelAccuracy, EveryPathStaysWithinAHundredthOfADecibelOfTheReferenceOnTheTestSignals)
{
    for (const int channels : {2, 1, 3})
        for (const auto& [signalName, in] : testSignals (rate, channels))
            for (const auto& setting : settings())
            {
                const auto reference = run<ReferenceFetModel> (in, setting);
                for (const auto path : runnablePaths())
                {
                    SCOPED_TRACE (signalName + ", " + setting.name + ", " + std::to_string (channels) +
                                  " channels, path " + std::to_string ((int)path));
                    const auto fast = run<FetModel> (in, setting, path);
                    const auto [worst, peak] = worstDifferenceAndPeak (reference.audio, fast.audio);
                    EXPECT_LE (worst, budget * peak);

                    EXPECT_LE (worstReadingDifferenceDb (fast, reference), 0.01);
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
