#pragma once

#include "plugin/ui/analog/PanelParts.h"
#include "plugin/ui/analog/PlateMeter.h"
#include "plugin/ui/analog/StripKnobLookAndFeel.h"
#include "plugin/ui/analog/StripToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QM33AudioProcessor;
namespace qm::plate
{
struct Knob;
}

/** QM-33's front panel: one plate picture with the Gain and Peak Reduction knobs, the meter
    selector, the Emphasis and Mix knobs, the Mode, Power and Tube levers and the needle meter,
    placed by plate coordinates (QM33PanelGeometry.h) scaled to the width. */
class QM33Panel : public juce::Component
{
public:
    explicit QM33Panel (QM33AudioProcessor& processor);
    ~QM33Panel() override;

    /** What the needle shows in dB for the selector's position: the output level with 0 VU at
        -12 or -18 dBFS, or the gain reduction. */
    float meterLevel() const;
    /** The needle is live while the unit is powered, in every selector position. */
    bool meterActive() const;
    static qm::analog::PlateMeterStyle makeMeterStyle();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The controls, for the editor's tests and tools.
    juce::Slider& getKnob (const char* parameterId);
    qm::analog::StripToggle& getModeToggle() { return modeToggle; }
    qm::analog::StripToggle& getPowerToggle() { return powerToggle; }
    qm::analog::StripToggle& getTubeToggle() { return tubeToggle; }
    qm::analog::PlateMeter& getMeter() { return meter; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void addKnob (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const qm::plate::Knob& knob,
                  const juce::String& tooltip);
    void addToggle (qm::analog::StripToggle& toggle, const juce::String& tooltip, const char* parameterId);

    static std::vector<const char*> pictureNames();

    QM33AudioProcessor& processor;
    qm::analog::PanelPictures pictures{pictureNames()};
    qm::analog::StripKnobLookAndFeel knobLook;
    juce::Slider gainKnob, peakKnob, selectorKnob, emphasisKnob, mixKnob;
    std::unique_ptr<SliderAttachment> gainAttachment, peakAttachment, selectorAttachment, emphasisAttachment,
        mixAttachment;
    qm::analog::StripToggle modeToggle, powerToggle, tubeToggle;
    juce::ParameterAttachment modeAttachment;
    std::unique_ptr<ButtonAttachment> powerAttachment, colourAttachment;
    qm::analog::PlateMeter meter;
    qm::analog::ScaledPlate plate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM33Panel)
};
