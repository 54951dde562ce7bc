/*
 * Overloads of a single function name turn a record into the matching JUCE parameter, so the
 * record's type alone picks the kind, and the caller owns the result.
 */
#pragma once

// Host parameters built from a product's parameter records, each with the version hint 1.
#include "ParameterRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qm
{
/** A value text: the parameter's string-from-value function. */
using ValueText = juce::String (*) (float value, int maximumLength);

inline std::unique_ptr<juce::AudioParameterFloat> makeParameter (const FloatParameterRecord& record, ValueText text)
{
    // The default is passed in the parameter's own units, not as 0..1; range() carries the step
    // and any skew.
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{record.id, 1}, record.name, record.range(), record.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (record.label).withStringFromValueFunction (text));
}

template <std::size_t N>
std::unique_ptr<juce::AudioParameterChoice> makeParameter (const ChoiceParameterRecord<N>& record)
{
    // N is deduced from the record, and the default is a zero-based index into its texts, so
    // reordering them changes which choice an index means.
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{record.id, 1}, record.name,
                                                         record.choiceNames(), record.defaultIndex);
}

inline std::unique_ptr<juce::AudioParameterBool> makeParameter (const BoolParameterRecord& record)
{
    // No text function is given here, so JUCE's own on/off wording is shown.
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID{record.id, 1}, record.name,
                                                       record.defaultValue);
}
} // namespace qm
