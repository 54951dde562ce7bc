/*
 * Moves the session between its own fields and the plug-in state, with SessionRecord as the form
 * in between. Both directions hold the session's lock for the whole transfer, so the preset
 * identity, base values and slots stay consistent with each other. The two tree helpers only
 * forward to SessionRecord.
 */
#include "Session.h"

namespace qm
{
juce::ValueTree Session::writeParamTree (const juce::Identifier& type, const std::vector<float>& values,
                                         const std::vector<juce::RangedAudioParameter*>& parameterList)
{
    return SessionRecord::writeParamTree (type, values, parameterList);
}

std::vector<float> Session::readParamTree (const juce::ValueTree& list, const std::vector<float>& start,
                                           const std::vector<juce::RangedAudioParameter*>& parameterList)
{
    return SessionRecord::readParamTree (list, start, parameterList);
}

void Session::writeToState (juce::ValueTree& stateCopy) const
{
    const juce::ScopedLock sl (lock);
    const SessionRecord record{.presetName = presetName,
                               .factoryIndex = factoryIndex,
                               .userPresetFile = userPresetFile,
                               .slot = slots.getShown(),
                               .baseValues = baseValues,
                               .otherSlot = slots.getOther(),
                               .uiState = uiState};
    record.writeTo (stateCopy, parameters);
}

void Session::restoreFromState (const juce::ValueTree& state)
{
    const juce::ScopedLock sl (lock);
    // Undo entries describe the session being replaced, so none may outlive it.
    history.clear();

    // Taken before the record is read, because these values fill whatever the record leaves out.
    const auto current = getCurrentValues();
    auto record = SessionRecord::readFrom (state, current, parameters);
    if (!record.has_value())
    {
        // A state saved without a session: its values become an unnamed preset's.
        record.emplace();
        record->presetName = "Untitled";
        record->baseValues = current;
    }

    presetName = record->presetName;
    factoryIndex = record->factoryIndex;
    userPresetFile = record->userPresetFile;
    baseValues = record->baseValues;
    // A record without another slot empties the one held until now.
    slots.restore (record->slot, std::move (record->otherSlot));
    // Unlike the other fields, the editor state survives a record that has none.
    if (record->uiState.isValid())
        uiState = record->uiState;

    sendChangeMessage();
}
} // namespace qm
