// QM-33's whole processBlock (sanitising, metering, 2x oversampling, the optical model and the
// blend), and the optical model on its own: the share of processBlock that is QM-33's own work.
#include "BenchSupport.h"
#include "products/qm33/QM33AudioProcessor.h"

namespace
{
/** Leveling hard, so the cell, the coupling stage's solver and the colour stages all work. */
class LevelingQM33 : public QM33AudioProcessor
{
public:
    LevelingQM33()
    {
        using Params = qm::QM33Params;
        for (const auto& [id, value] : {std::pair{Params::peakReduction.id, 70.0f}, std::pair{Params::gain.id, 45.0f}})
        {
            auto* p = parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
    }
};

void runOpticalModel (benchmark::State& state, int mode, bool colour)
{
    OpticalModel::Parameters p;
    p.peakReduction = 70.0f;
    p.gain = 45.0f;
    p.mode = mode;
    p.colour = colour;
    qm::bench::runModelChunks<OpticalModel> (state, p);
}

const bool registered = []
{
    qm::bench::registerProcessBlock<LevelingQM33> ("QM-33");
    using qm::bench::measured;
    measured (benchmark::RegisterBenchmark ("model/optical/processChunk/Compress",
                                            [] (benchmark::State& s) { runOpticalModel (s, 0, true); }));
    measured (benchmark::RegisterBenchmark ("model/optical/processChunk/Limit",
                                            [] (benchmark::State& s) { runOpticalModel (s, 1, true); }));
    measured (benchmark::RegisterBenchmark ("model/optical/processChunk/Compress clean",
                                            [] (benchmark::State& s) { runOpticalModel (s, 0, false); }));
    return true;
}();
} // namespace
