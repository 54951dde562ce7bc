#pragma once

#include "StripKnobLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// What both front panels do alike: set up a filmstrip knob on a parameter, and paint the plate
// picture from an image scaled once per size.
namespace qm::analog
{
/** One knob of a panel. Angles are the slider's rotary radians (clockwise from upright). */
struct KnobSetup
{
    const char* parameterId;
    const char* image;
    int frames;
    float rotaryStart, rotaryEnd;
    juce::String tooltip;
    double spinClip = 0.0; // 0: frames crossfade, no turning disc
};

/** Rotary vertical drag over 260 pixels, Shift for velocity mode, no text box, the value shown
    above while dragged or hovered, double-click or Alt-click back to the parameter's default,
    tagged with parameterIdProperty for the editor's status line. The slider is added to parent
    and shown; returns the attachment that binds it. */
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    setUpStripKnob (juce::Slider& slider, StripKnobLookAndFeel& look, juce::AudioProcessorValueTreeState& tree,
                    const KnobSetup& setup, juce::Component& parent);

/** Holds a panel's pictures for as long as the panel lives. They are decoded together on a few
    threads when the panel is made, so the first open of an editor waits for the slowest picture
    rather than for all of them in turn; and while they are held the picture cache never drops a
    strip that has not been painted for a while (which would stall the next touch of its knob). */
class PanelPictures
{
public:
    /** Names not in the pack or the module's resources are skipped. Largest first decodes best. */
    explicit PanelPictures (const std::vector<const char*>& names);

    int size() const noexcept { return (int) pictures.size(); }

private:
    std::vector<juce::Image> pictures;
};

/** The plate picture stretched over a panel. Resampling the whole plate is the dearest part of a
    panel's paint, so it happens once per size and later paints (a needle tick repaints the panel
    beneath the meter) copy pixels. Nothing is drawn when the picture is missing. */
class ScaledPlate
{
public:
    explicit ScaledPlate (const char* pictureName) : imageName (pictureName) {}

    void paint (juce::Graphics& g, juce::Rectangle<int> area);

private:
    const char* imageName;
    juce::Image scaled;
    float scaledFor = 0.0f;
};
} // namespace qm::analog
