#pragma once

#include "SessionSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Plain values meet the session only through these conversions, with the parameter's own range.
namespace qm::sessionvalues
{
/** A plain value snapped to the parameter's range and normalised; NaN gives the default. */
inline float toNormalised (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    if (std::isnan (plain))
        return parameter.getDefaultValue();
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (plain)));
}

/** A normalised value limited to 0..1, as a legal plain value of the parameter. */
inline float toPlain (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}
} // namespace qm::sessionvalues
