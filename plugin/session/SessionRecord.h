#pragma once

#include "SessionValues.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

namespace qm
{
/** What a session keeps in the plug-in state beside the parameter values: the preset identity
    and base values (so the modified mark survives), the A/B slots and the editor's per-instance
    state. It is the "QM_SESSION" child of the parameter tree's state, always its last child.
    Values are plain in the record and normalised here. Undo history is never saved. */
struct SessionRecord
{
    juce::String presetName;
    int factoryIndex = -1;
    juce::File userPresetFile;
    int slot = 0;
    std::vector<float> baseValues;
    std::optional<SessionSnapshot> otherSlot;
    juce::ValueTree uiState; // invalid when the record has none

    using Parameters = std::vector<juce::RangedAudioParameter*>;

    /** Replaces the record in a copy of the parameter tree's state (a restored state still
        carries the one it came from). */
    void writeTo (juce::ValueTree& state, const Parameters& parameters) const;

    /** The record of a restored state; nothing when it has none. Missing or malformed parts
        fall back to current values and defaults. */
    static std::optional<SessionRecord> readFrom (const juce::ValueTree& state, const std::vector<float>& current,
                                                  const Parameters& parameters);

    /** One "PARAM" child (id, plain value) per value, in parameter order. */
    static juce::ValueTree writeParamTree (const juce::Identifier& type, const std::vector<float>& values,
                                           const Parameters& parameters);
    /** start, with each parameter that a child names taking the child's value (the later child
        wins; unknown ids are ignored). An invalid list gives start. */
    static std::vector<float> readParamTree (const juce::ValueTree& list, const std::vector<float>& start,
                                             const Parameters& parameters);
};
} // namespace qm
