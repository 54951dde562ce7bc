/*
 * Caches pointers to six parameter values once, then copies the current values into one
 * FetModel::Parameters record each time the parameters are pushed. Mix and power stay out of that
 * record; their ids go to the shared shell instead.
 */
#include "QM11AudioProcessor.h"

#include "QM11AudioProcessorEditor.h"

using Params = qm::QM11Params;

QM11AudioProcessor::QM11AudioProcessor()
    : qm::ModelShell<FetModel> ({"QM-11", "QM11"},
                                {Params::mix.id, Params::power.id, qm::toStringArray (Params::excludedFromPresets)},
                                createParameterLayout(), createFactoryPresets())
{
    inputValue = rawValue (Params::input.id);
    outputValue = rawValue (Params::output.id);
    attackValue = rawValue (Params::attack.id);
    releaseValue = rawValue (Params::release.id);
    ratioValue = rawValue (Params::ratio.id);
    colourValue = rawValue (Params::colour.id);
}

QM11AudioProcessor::~QM11AudioProcessor() = default;

juce::AudioProcessorEditor* QM11AudioProcessor::createEditor()
{
    return new QM11AudioProcessorEditor (*this);
}

void QM11AudioProcessor::pushParametersToModel()
{
    FetModel::Parameters p;
    p.inputDb = inputValue->load (std::memory_order_relaxed);
    p.outputDb = outputValue->load (std::memory_order_relaxed);
    p.attackUs = attackValue->load (std::memory_order_relaxed);
    p.releaseMs = releaseValue->load (std::memory_order_relaxed);
    // The choice is stored as a float, so it is cast to a whole index (2.0 becomes 2) and clamped
    // to 0 to lastIndex before the model sees it.
    p.ratioIndex = juce::jlimit (0, Params::ratio.lastIndex, (int)ratioValue->load (std::memory_order_relaxed));
    p.colour = colourValue->load (std::memory_order_relaxed) > 0.5f;
    model.setParameters (p);
}
