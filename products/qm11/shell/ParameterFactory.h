#pragma once

// Host parameters built from a product's parameter records, each with the version hint 1.
#include "ParameterSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qm
{
/** A value text: the parameter's string-from-value function. */
using ValueText = juce::String (*) (float value, int maximumLength);

inline std::unique_ptr<juce::AudioParameterFloat> makeParameter (const FloatParameterSpec& spec, ValueText text)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{spec.id, 1}, spec.name, spec.range(), spec.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (spec.label).withStringFromValueFunction (text));
}

template <std::size_t N> std::unique_ptr<juce::AudioParameterChoice> makeParameter (const ChoiceParameterSpec<N>& spec)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{spec.id, 1}, spec.name, spec.choiceNames(),
                                                         spec.defaultIndex);
}

inline std::unique_ptr<juce::AudioParameterBool> makeParameter (const BoolParameterSpec& spec)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID{spec.id, 1}, spec.name, spec.defaultValue);
}
} // namespace qm
