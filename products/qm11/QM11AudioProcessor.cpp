#include "QM11AudioProcessor.h"

QM11AudioProcessor::QM11AudioProcessor()
    : qm::ModelShell<FetModel> ({"QM-11", "QM11"}, createParameterLayout(), createFactoryPresets())
{
    inputValue = rawValue ("input");
    outputValue = rawValue ("output");
    attackValue = rawValue ("attack");
    releaseValue = rawValue ("release");
    ratioValue = rawValue ("ratio");
    colourValue = rawValue ("colour");
}

QM11AudioProcessor::~QM11AudioProcessor() = default;

void QM11AudioProcessor::pushParametersToModel()
{
    FetModel::Parameters p;
    p.inputDb = inputValue->load (std::memory_order_relaxed);
    p.outputDb = outputValue->load (std::memory_order_relaxed);
    p.attackUs = attackValue->load (std::memory_order_relaxed);
    p.releaseMs = releaseValue->load (std::memory_order_relaxed);
    p.ratioIndex = juce::jlimit (0, 4, (int)ratioValue->load (std::memory_order_relaxed));
    p.colour = colourValue->load (std::memory_order_relaxed) > 0.5f;
    model.setParameters (p);
}
