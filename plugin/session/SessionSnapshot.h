#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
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

namespace sessionvalues
{
    /** Two normalised values closer than this are the same value. */
    inline constexpr float tolerance = 1.0e-4f;

    /** More than the tolerance apart; NaN counts as a difference. */
    inline bool differs (float a, float b) noexcept
    {
        const auto difference = std::abs (a - b);
        return !(difference <= tolerance);
    }

    /** The same state for undo: equal value lists within the tolerance and the same preset name. */
    inline bool sameState (const SessionSnapshot& snapshot, const std::vector<float>& values, const juce::String& name)
    {
        if (snapshot.values.size() != values.size() || snapshot.presetName != name)
            return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (differs (snapshot.values[i], values[i]))
                return false;
        return true;
    }
} // namespace sessionvalues
} // namespace qm
