#include "QM33AudioProcessor.h"

QM33AudioProcessor::QM33AudioProcessor()
    : qm::ModelShell<OpticalModel> ({"QM-33", "QM33"}, createParameterLayout(), createFactoryPresets())
{
    peakReductionValue = rawValue ("peakReduction");
    gainValue = rawValue ("gain");
    modeValue = rawValue ("mode");
    emphasisValue = rawValue ("emphasis");
    colourValue = rawValue ("colour");
}

QM33AudioProcessor::~QM33AudioProcessor() = default;

void QM33AudioProcessor::pushParametersToModel()
{
    OpticalModel::Parameters p;
    p.peakReduction = peakReductionValue->load (std::memory_order_relaxed);
    p.gain = gainValue->load (std::memory_order_relaxed);
    p.mode = modeValue->load (std::memory_order_relaxed) > 0.5f ? 1 : 0;
    p.emphasis = emphasisValue->load (std::memory_order_relaxed);
    p.colour = colourValue->load (std::memory_order_relaxed) > 0.5f;
    model.setParameters (p);
}
