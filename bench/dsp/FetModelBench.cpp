// The FET model on its own: the share of processBlock that is QM-11's own work.
#include "BenchSupport.h"
#include "products/qm11/model/FetModel.h"

namespace
{
void runFetModel (benchmark::State& state, int ratioIndex, bool colour)
{
    constexpr double modelRate = 96000.0;
    constexpr int blockSamples = 1024; // a 512-sample host block at 2x

    FetModel model;
    model.prepare (modelRate, 2);
    FetModel::Parameters p;
    p.ratioIndex = ratioIndex;
    p.colour = colour;
    model.setParameters (p);

    juce::AudioBuffer<float> programme (2, qm::bench::programmeLength);
    qm::bench::fillProgramme (programme, modelRate);
    juce::AudioBuffer<float> block (2, blockSamples);
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, position, blockSamples);
        position = (position + blockSamples) % (qm::bench::programmeLength - blockSamples);

        model.setParameters (p);
        for (int start = 0; start < blockSamples; start += 32)
        {
            float* chunk[2] = {block.getWritePointer (0) + start, block.getWritePointer (1) + start};
            benchmark::DoNotOptimize (model.processChunk (chunk, 2, 32));
        }
        benchmark::ClobberMemory();
    }
    qm::bench::countHostSamples (state, blockSamples);
}
} // namespace

void registerModelBenchmarks()
{
    using qm::bench::measured;
    measured (benchmark::RegisterBenchmark ("model/fet/processChunk/4:1",
                                            [] (benchmark::State& s) { runFetModel (s, 0, true); }));
    measured (benchmark::RegisterBenchmark ("model/fet/processChunk/All",
                                            [] (benchmark::State& s) { runFetModel (s, 4, true); }));
    measured (benchmark::RegisterBenchmark ("model/fet/processChunk/4:1 clean",
                                            [] (benchmark::State& s) { runFetModel (s, 0, false); }));
}
