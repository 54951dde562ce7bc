/*
 * Binds the shared shell to the FET model, keeping direct pointers to the live parameter values.
 */
#pragma once

#include "products/qm11/QM11Params.h"
#include "products/qm11/model/FetModel.h"
#include "products/qm11/shell/ModelShell.h"

/** QM-11, the FET limiting amplifier: the shared processor shell over the FET model. */
class QM11AudioProcessor : public qm::ModelShell<FetModel>
{
public:
    QM11AudioProcessor();
    ~QM11AudioProcessor() override;

    void pushParametersToModel() override;
    juce::AudioProcessorEditor* createEditor() override;

    /* Both factories are static because the constructor passes their results to the base class
       before this object's members exist. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<qm::FactoryPreset> createFactoryPresets();

private:
    /* Not owned here; pushParametersToModel dereferences them unchecked, so the constructor must
       set them first. */
    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* attackValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* ratioValue = nullptr;
    std::atomic<float>* colourValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM11AudioProcessor)
};
