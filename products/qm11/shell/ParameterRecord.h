#pragma once

// Plain descriptions of host parameters. Each product lists its parameters in one header of
// these records; the processor builds its parameter tree from them and the presets, the panels
// and the picture generator read the same records, so an id, range or default is written once.
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace qm
{
template <std::size_t N> juce::StringArray toStringArray (const std::array<const char*, N>& texts)
{
    juce::StringArray array;
    for (const auto* text : texts)
        array.add (text);
    return array;
}

/** A float parameter over start..end. A step of 0 is continuous; a skew centre other than 0
    skews the range so that this value sits at the middle of the travel. */
struct FloatParameterRecord
{
    const char* id;
    const char* name;
    float start;
    float end;
    float step;
    float defaultValue;
    const char* label;
    float skewCentre = 0.0f;

    /** The range as the host parameter has it (the skew computed as the framework does). */
    juce::NormalisableRange<float> range() const
    {
        juce::NormalisableRange<float> r (start, end, step, 1.0f);
        if (skewCentre != 0.0f)
            r.setSkewForCentre (skewCentre);
        return r;
    }
};

/** A choice parameter: its texts in index order and the default index. */
template <std::size_t N> struct ChoiceParameterRecord
{
    const char* id;
    const char* name;
    std::array<const char*, N> choices;
    int defaultIndex;

    static constexpr int lastIndex = (int)N - 1;

    juce::StringArray choiceNames() const { return toStringArray (choices); }
};

struct BoolParameterRecord
{
    const char* id;
    const char* name;
    bool defaultValue;
};
} // namespace qm
