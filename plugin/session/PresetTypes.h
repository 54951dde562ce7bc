#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm
{
/** One value of a compiled-in preset: a parameter id and its plain (not normalised) value. */
struct PresetValue
{
    juce::String id;
    float value = 0.0f;
};

/** A compiled-in preset. An empty value list means every session parameter at its default;
    unlisted parameters take their defaults. */
struct FactoryPreset
{
    juce::String category; // sub-menu of the preset menu; empty = top level
    juce::String name;
    std::vector<PresetValue> values;
};

/** What a processor hands to its session. */
struct SessionConfig
{
    juce::String productName;                  // "QM-11" or "QM-33"
    std::vector<FactoryPreset> factoryPresets; // menu order; index 0 starts a new instance
    juce::StringArray excludedIds;             // not session parameters (power and the meter choice)
};
} // namespace qm
