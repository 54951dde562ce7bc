/*
 * Converts between plain and normalised values with each parameter's own range, and compares
 * session states within the tolerance.
 */
#include "SessionValues.h"

#include <cmath>

namespace qm::sessionvalues
{
bool differs (float a, float b) noexcept
{
    // 0.5 and 0.50005 count as the same value, 0.5 and 0.501 do not.
    const auto difference = std::abs (a - b);
    return !(difference <= tolerance);
}

float toNormalised (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    // NaN is caught first because it fails every comparison and would pass through the limit below
    // unchanged.
    if (std::isnan (plain))
        return parameter.getDefaultValue();
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (plain)));
}

float toPlain (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    // Snapping comes last, so the result is a legal step of the range even when the normalised
    // value falls between two.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

bool sameState (const SessionSnapshot& snapshot, const std::vector<float>& values, const juce::String& name)
{
    if (snapshot.values.size() != values.size() || snapshot.presetName != name)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (differs (snapshot.values[i], values[i]))
            return false;
    return true;
}
} // namespace qm::sessionvalues
