/*
 * Mirrors a slider's travel in both conversions: a proportion of 0.25 reads the base mapping at
 * 0.75.
 */
#include "ReversedSlider.h"

namespace qm::analog
{
double ReversedSlider::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (1.0 - juce::jlimit (0.0, 1.0, proportion));
}

double ReversedSlider::valueToProportionOfLength (double value)
{
    return 1.0 - juce::Slider::valueToProportionOfLength (value);
}
} // namespace qm::analog
