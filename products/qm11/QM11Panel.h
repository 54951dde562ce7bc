#pragma once

#include "plugin/ui/analog/PanelParts.h"
#include "plugin/ui/analog/PlateMeter.h"
#include "plugin/ui/analog/ReversedSlider.h"
#include "plugin/ui/analog/StripButton.h"
#include "plugin/ui/analog/StripKnobLookAndFeel.h"
#include "plugin/ui/analog/StripLamp.h"
#include "plugin/ui/analog/StripToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QM11AudioProcessor;
namespace qm::plate
{
struct Knob;
}

/** QM-11's front panel: one plate picture with five filmstrip knobs, the ratio and meter button
    banks, the Colour and Power levers, the power lamp and the needle meter, every control bound
    to its parameter and placed by plate coordinates (QM11PanelGeometry.h) scaled to the width. */
class QM11Panel : public juce::Component, public juce::Timer
{
public:
    explicit QM11Panel (QM11AudioProcessor& processor);
    ~QM11Panel() override;

    /** What the needle shows in dB for the selected meter mode: reduction (0 dB without, falling
        by it) or the output level with 0 VU at -14 or -18 dBFS. */
    float meterLevel() const;
    /** The needle is live while the unit is powered and the meter is not switched off. */
    bool meterActive() const;
    static qm::analog::PlateMeterStyle makeMeterStyle();

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Every 33 ms: the lamp follows the power switch (it fades by itself). */
    void timerCallback() override;

    // The controls, for the editor's tests and tools.
    juce::Slider& getKnob (const char* parameterId);
    qm::analog::StripButton& getRatioButton (int index) { return *ratioButtons[(size_t) index]; }
    qm::analog::StripButton& getMeterButton (int index) { return *meterButtons[(size_t) index]; }
    qm::analog::StripToggle& getColourToggle() { return colourToggle; }
    qm::analog::StripToggle& getPowerToggle() { return powerToggle; }
    qm::analog::StripLamp& getLamp() { return lamp; }
    qm::analog::PlateMeter& getMeter() { return meter; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void addKnob (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const qm::plate::Knob& knob,
                  const juce::String& tooltip);
    void addBankButtons();
    void lightBank (std::array<std::unique_ptr<qm::analog::StripButton>, 4>& bank, float value, bool allLightsAll);
    bool powerIsOn() const;

    static std::vector<const char*> pictureNames();

    QM11AudioProcessor& processor;
    qm::analog::PanelPictures pictures{pictureNames()};
    qm::analog::StripKnobLookAndFeel knobLook;
    juce::Slider inputKnob, outputKnob, mixKnob;
    qm::analog::ReversedSlider attackKnob, releaseKnob; // clockwise goes to shorter times
    std::unique_ptr<SliderAttachment> inputAttachment, outputAttachment, attackAttachment, releaseAttachment,
        mixAttachment;
    std::array<std::unique_ptr<qm::analog::StripButton>, 4> ratioButtons;
    juce::ParameterAttachment ratioAttachment;
    std::array<std::unique_ptr<qm::analog::StripButton>, 4> meterButtons;
    juce::ParameterAttachment meterAttachment;
    qm::analog::StripToggle colourToggle, powerToggle;
    std::unique_ptr<ButtonAttachment> colourAttachment, powerAttachment;
    qm::analog::StripLamp lamp;
    qm::analog::PlateMeter meter;
    qm::analog::ScaledPlate plate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM11Panel)
};
