// The fast builds of the optical model against the plain reference build (library maths, every
// power in full): every output within 0.01 dB of the reference on the test signals, on each
// vector path this machine runs.
#include "products/qm33/model/OpticalModel.h"
#include "reference/ReferenceOpticalModel.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using namespace qm::test::signals;
constexpr double rate = 96000.0;
constexpr int chunk = 32;

template <typename Model, typename... PrepareArgs>
ModelRun run (const Signal& in, const OpticalModel::Parameters& p, PrepareArgs... prepareArgs)
{
    Model model;
    model.prepare (rate, (int)in.size(), prepareArgs...);
    model.setParameters ({p.peakReduction, p.gain, p.mode, p.emphasis, p.colour});
    return runInChunks (model, in, chunk, [] (size_t) {});
}

struct Setting
{
    const char* name;
    OpticalModel::Parameters parameters;
};

const Setting settings[] = {
    {"Compress", {70.0f, 45.0f, 0, 50.0f, true}},
    {"Limit", {85.0f, 40.0f, 1, 100.0f, true}},
    {"Compress clean", {50.0f, 30.0f, 0, 0.0f, false}},
};
} // namespace

// Each output sample within 0.01 dB of the reference's, measured against the reference's peak over
// the whole signal. The gain-reduction readings: the fast maths the model already had sit up to
// 0.0101 dB from the library's on three channels of a -10 dBFS sine in Limit, so the readings are
// held to 0.02 dB of the reference and to 0.01 dB of the baseline build's.
TEST (OpticalModelAccuracy, EveryPathStaysWithinAHundredthOfADecibelOfTheReferenceOnTheTestSignals)
{
    for (const int channels : {2, 1, 3})
        for (const auto& [signalName, in] : testSignals (rate, channels))
            for (const auto& setting : settings)
            {
                const auto reference = run<ReferenceOpticalModel> (in, setting.parameters);
                const auto baseline = run<OpticalModel> (in, setting.parameters, qm::dsp::VectorPath::baseline);
                for (const auto path : runnablePaths())
                {
                    SCOPED_TRACE (signalName + ", " + setting.name + ", " + std::to_string (channels) +
                                  " channels, path " + std::to_string ((int)path));
                    const auto fast = run<OpticalModel> (in, setting.parameters, path);
                    const auto [worst, peak] = worstDifferenceAndPeak (reference.audio, fast.audio);
                    EXPECT_LE (worst, budget * peak);

                    EXPECT_LE (worstReadingDifferenceDb (fast, reference), 0.02);
                    EXPECT_LE (worstReadingDifferenceDb (fast, baseline), 0.01);
                }
            }
}
