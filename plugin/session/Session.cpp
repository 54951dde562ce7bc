/*
 * Ties the live parameters to the preset identity, the A/B slots and the undo history. State
 * travels as snapshots: takeSnapshot captures values and identity, the slots or the history keep
 * them, and applySnapshot puts one back through applyValues. The editor's gestures enter through
 * parameterGestureChanged and become undo entries, while the applying flag keeps the session's own
 * gestures out. The lock is re-entrant, so methods that hold it can call each other. Values, base
 * values and the session mask share one index, the position in parameters.
 */
#include "Session.h"

#include <cmath>

namespace qm
{
namespace
{
    using sessionvalues::differs;

    // Restores the previous value of a flag when a scope ends, also when an exception passes.
    struct ScopedFlag
    {
        explicit ScopedFlag (bool& f)
            : flag (f)
            , previous (f)
        {
            flag = true;
        }
        ~ScopedFlag() { flag = previous; }
        bool& flag;
        bool previous;
    };
} // namespace

//==============================================================================
Session::Session (juce::AudioProcessorValueTreeState& tree, SessionConfig configToUse)
    : parameterTree (tree)
    , config (std::move (configToUse))
    , presetLibrary (config.productName)
    , settings (config.productName)
{
    // A parameter and its mask entry are added together, so one index serves both. Parameters that
    // are not ranged are skipped, and after a skipped one this index is lower than the processor's
    // own.
    for (auto* parameter : parameterTree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        parameters.push_back (ranged);
        sessionMask.push_back (!config.excludedIds.contains (ranged->getParameterID()));
        ranged->addListener (this);
    }

    // The base and the identity must be set before the default preset is applied: when there is no
    // default, or it cannot be loaded, this is the state the instance keeps.
    baseValues = getCurrentValues();
    presetName = config.factoryPresets.empty() ? juce::String ("Default") : config.factoryPresets.front().name;
    factoryIndex = 0;

    applyDefaultPreset();

    // A new instance never offers an undo of its default preset.
    history.clear();
}

Session::~Session()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

//==============================================================================
bool Session::isSessionParameter (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int)sessionMask.size()) && sessionMask[(size_t)index];
}

std::vector<float> Session::getCurrentValues() const
{
    std::vector<float> values;
    values.reserve (parameters.size());
    for (auto* parameter : parameters)
        values.push_back (parameter->getValue());
    return values;
}

Session::Snapshot Session::takeSnapshot() const
{
    // No file is stored as an empty path, which applySnapshot turns back into an empty File
    // because it is not absolute.
    const juce::ScopedLock sl (lock);
    return {getCurrentValues(), baseValues, presetName,
            userPresetFile == juce::File() ? juce::String() : userPresetFile.getFullPathName(), factoryIndex};
}

void Session::applySnapshot (const Snapshot& snapshot, bool sessionOnly)
{
    const juce::ScopedLock sl (lock);
    applyValues (snapshot.values, sessionOnly);
    baseValues = snapshot.baseValues;
    presetName = snapshot.presetName;
    factoryIndex = snapshot.factoryIndex;
    userPresetFile =
        juce::File::isAbsolutePath (snapshot.userPresetFile) ? juce::File (snapshot.userPresetFile) : juce::File();
}

void Session::applyValues (const std::vector<float>& values, bool sessionOnly)
{
    const juce::ScopedLock sl (lock);
    // The gestures below reach parameterGestureChanged at once; the flag stops each of them from
    // pushing an undo entry of a half-applied state.
    const ScopedFlag applyingNow (applying);

    const auto count = std::min (values.size(), parameters.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (sessionOnly && !sessionMask[i])
            continue;

        auto* parameter = parameters[i];
        const auto target = values[i];
        // Skipping equal values spares the host needless gestures. The finite test is needed
        // because jlimit lets a NaN through; a finite 1.2 is sent as 1.
        if (!differs (parameter->getValue(), target) || !std::isfinite (target))
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, target));
        parameter->endChangeGesture();
    }
}

std::vector<float> Session::getFactoryPresetValues (const std::vector<PresetValue>& listed) const
{
    const juce::ScopedLock sl (lock);
    auto values = getCurrentValues();
    for (size_t i = 0; i < parameters.size(); ++i)
        if (sessionMask[i])
            values[i] = parameters[i]->getDefaultValue();

    // The defaults are in place first, so an unlisted parameter ends at its default. An unknown or
    // excluded id matches nothing, and of two entries with the same id the later one wins.
    for (const auto& entry : listed)
        for (size_t i = 0; i < parameters.size(); ++i)
            if (sessionMask[i] && parameters[i]->getParameterID() == entry.id)
                values[i] = toNormalised (*parameters[i], entry.value);

    return values;
}

//==============================================================================
juce::String Session::getPresetName() const
{
    const juce::ScopedLock sl (lock);
    return presetName;
}

int Session::getFactoryIndex() const
{
    const juce::ScopedLock sl (lock);
    return factoryIndex;
}

juce::File Session::getUserPresetFile() const
{
    const juce::ScopedLock sl (lock);
    return userPresetFile;
}

bool Session::isModified() const
{
    const juce::ScopedLock sl (lock);
    const auto current = getCurrentValues();
    if (current.size() != baseValues.size())
        return true;
    for (size_t i = 0; i < current.size(); ++i)
        if (sessionMask[i] && differs (current[i], baseValues[i]))
            return true;
    return false;
}

//==============================================================================
int Session::getSlot() const
{
    const juce::ScopedLock sl (lock);
    return slots.getShown();
}

bool Session::hasOtherSlot() const
{
    const juce::ScopedLock sl (lock);
    return slots.hasOther();
}

void Session::selectSlot (int newSlot)
{
    const juce::ScopedLock sl (lock);
    if (!slots.canSwitchTo (newSlot))
        return;

    // The true argument leaves excluded parameters as they are across a switch. The snapshot is
    // moved into the slots last, because stateToShow is given it first.
    auto current = takeSnapshot();
    applySnapshot (slots.stateToShow (current), true);
    slots.switched (newSlot, std::move (current));

    // Entries from before the switch are dropped, so undo cannot bring one slot's state into the
    // other.
    history.clear();
    sendChangeMessage();
}

void Session::copyToOtherSlot()
{
    const juce::ScopedLock sl (lock);
    slots.setOther (takeSnapshot());
    sendChangeMessage();
}

//==============================================================================
juce::var Session::getUiProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (lock);
    return uiState.getProperty (name, defaultValue);
}

void Session::setUiProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (lock);
    // The null undo manager means no juce undo records this change, and the session's own
    // snapshots do not contain uiState, so undo never moves the editor state.
    uiState.setProperty (name, value, nullptr);
}

//==============================================================================
void Session::parameterGestureChanged (int, bool gestureIsStarting)
{
    // A gesture starts before its first value arrives, so the snapshot holds the state to return
    // to; pushing at the end would record the changed value.
    if (!gestureIsStarting)
        return;

    // Only the editor's gestures are recorded: they come on the message thread. The host's
    // automation and gestures from other threads leave the history alone.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || !messageManager->isThisTheMessageThread())
        return;

    const juce::ScopedLock sl (lock);
    if (!applying)
        pushUndoSnapshot();
}

void Session::pushUndoSnapshot()
{
    const juce::ScopedLock sl (lock);
    if (history.push (takeSnapshot()))
        sendChangeMessage();
}

void Session::undo()
{
    const juce::ScopedLock sl (lock);
    // The current state is handed over in exchange for the previous one so that redo can return to
    // it. Excluded parameters are restored as well, unlike in a slot switch.
    if (const auto previous = history.undo (takeSnapshot()))
    {
        applySnapshot (*previous, false);
        sendChangeMessage();
    }
}

void Session::redo()
{
    const juce::ScopedLock sl (lock);
    if (!history.canRedo())
        return;

    if (const auto next = history.redo (takeSnapshot()))
    {
        applySnapshot (*next, false);
        sendChangeMessage();
    }
}

bool Session::canUndo() const
{
    const juce::ScopedLock sl (lock);
    return history.canUndo (getCurrentValues(), presetName);
}

bool Session::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return history.canRedo();
}

int Session::getNumUndoEntries() const
{
    const juce::ScopedLock sl (lock);
    return history.getNumUndoEntries();
}

int Session::getNumRedoEntries() const
{
    const juce::ScopedLock sl (lock);
    return history.getNumRedoEntries();
}

//==============================================================================
juce::File Session::getSettingsFile() const
{
    return settings.getFile();
}

juce::var Session::getGlobalSetting (const juce::String& key, const juce::var& defaultValue) const
{
    // The session's lock is not taken here, because settings holds only the product name and opens
    // the file anew in each call.
    return settings.get (key, defaultValue);
}

void Session::setGlobalSetting (const juce::String& key, const juce::var& value)
{
    settings.set (key, value);
}
} // namespace qm
