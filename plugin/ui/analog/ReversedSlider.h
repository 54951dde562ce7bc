#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::analog
{
/** A slider whose travel runs backwards: its start shows the range's end. The slider's own
    range mapping (skew, symmetric skew, custom conversions) applies to the reversed proportion,
    so a time knob turned clockwise goes to shorter times with the same feel. */
class ReversedSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReversedSlider)
};
} // namespace qm::analog
