// The FET model on its own: the share of processBlock that is QM-11's own work.
#include "BenchSupport.h"
#include "products/qm11/model/FetModel.h"

namespace
{
// Builds the parameters for one FetModel case and hands them to runModelChunks, which does the
// timing. The registered cases vary only the ratio index and the colour flag.
void runFetModel (benchmark::State& state, int ratioIndex, bool colour)
{
    FetModel::Parameters p;
    p.ratioIndex = ratioIndex;
    p.colour = colour;
    qm::bench::runModelChunks<FetModel> (state, p);
}
} // namespace

// Outside the anonymous namespace because Main.cpp declares and calls it. The "model/" prefix is
// what printRatios looks for.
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
