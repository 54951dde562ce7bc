#pragma once

#include "products/qm11/shell/ModelShell.h"
#include "products/qm33/QM33Params.h"
#include "products/qm33/model/OpticalModel.h"

/** QM-33, the optical leveling amplifier: the shared processor shell over the optical model. */
class QM33AudioProcessor : public qm::ModelShell<OpticalModel>
{
public:
    QM33AudioProcessor();
    ~QM33AudioProcessor() override;

    void pushParametersToModel() override;
    juce::AudioProcessorEditor* createEditor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::vector<qm::FactoryPreset> createFactoryPresets();

private:
    // Mix and power are read by the shell; the meter choice only by the panel.
    std::atomic<float>* peakReductionValue = nullptr;
    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* emphasisValue = nullptr;
    std::atomic<float>* colourValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM33AudioProcessor)
};
