#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace qm
{
/** One saved state of a session: every parameter's normalised value plus the preset identity.
    The undo and redo stacks and the A/B slot not shown hold these. */
struct SessionSnapshot
{
    std::vector<float> values;
    std::vector<float> baseValues;
    juce::String presetName;
    juce::String userPresetFile; // full path, empty when none
    int factoryIndex = -1;
};

/** Value rules every part of the session shares: plain values meet the session only through
    these conversions, and two values count as equal within the tolerance. */
namespace sessionvalues
{
    inline constexpr float tolerance = 1.0e-4f;

    /** More than the tolerance apart; NaN counts as a difference. */
    bool differs (float a, float b) noexcept;

    /** A plain value snapped to the parameter's range and normalised; NaN gives the default. */
    float toNormalised (const juce::RangedAudioParameter& parameter, float plain);
    /** A normalised value limited to 0..1, as a legal plain value of the parameter. */
    float toPlain (const juce::RangedAudioParameter& parameter, float normalised);

    /** The same state for undo: equal value lists within the tolerance and the same preset name. */
    bool sameState (const SessionSnapshot& snapshot, const std::vector<float>& values, const juce::String& name);
} // namespace sessionvalues
} // namespace qm
