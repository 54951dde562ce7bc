/*
 * Joins the shared shell to the optical model. The constructor passes identity, ids, layout and
 * presets down and then caches raw parameter pointers; the shell calls pushParametersToModel from
 * prepareToPlay and before each block's model run.
 */
#include "QM33AudioProcessor.h"

#include "QM33AudioProcessorEditor.h"

using Params = qm::QM33Params;

QM33AudioProcessor::QM33AudioProcessor()
    : qm::ModelShell<OpticalModel> ({"QM-33", "QM33"},
                                    {Params::mix.id, Params::power.id, qm::toStringArray (Params::excludedFromPresets)},
                                    createParameterLayout(), createFactoryPresets())
{
    // Looked up by id once, so the audio thread only loads atomics and never searches by string.
    peakReductionValue = rawValue (Params::peakReduction.id);
    gainValue = rawValue (Params::gain.id);
    modeValue = rawValue (Params::mode.id);
    emphasisValue = rawValue (Params::emphasis.id);
    colourValue = rawValue (Params::colour.id);
}

QM33AudioProcessor::~QM33AudioProcessor() = default;

juce::AudioProcessorEditor* QM33AudioProcessor::createEditor()
{
    return new QM33AudioProcessorEditor (*this);
}

void QM33AudioProcessor::pushParametersToModel()
{
    OpticalModel::Parameters p;
    p.peakReduction = peakReductionValue->load (std::memory_order_relaxed);
    p.gain = gainValue->load (std::memory_order_relaxed);
    // Raw values are floats even for a choice, so 0.5 splits them: 0.0 gives 0, 1.0 gives 1.
    p.mode = modeValue->load (std::memory_order_relaxed) > 0.5f ? 1 : 0;
    p.emphasis = emphasisValue->load (std::memory_order_relaxed);
    p.colour = colourValue->load (std::memory_order_relaxed) > 0.5f;
    model.setParameters (p);
}
