#include "Session.h"

#include <cmath>
#include <cstdlib>

namespace qm
{
namespace
{
    bool differs (float a, float b)
    {
        const auto difference = std::abs (a - b);
        return !(difference <= Session::valueTolerance); // NaN counts as a difference
    }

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
{
    for (auto* parameter : parameterTree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        parameters.push_back (ranged);
        sessionMask.push_back (!config.excludedIds.contains (ranged->getParameterID()));
        ranged->addListener (this);
    }

    baseValues = getCurrentValues();
    presetName = config.factoryPresets.empty() ? juce::String ("Default") : config.factoryPresets.front().name;
    factoryIndex = 0;

    const auto setting = defaultPresetSetting();
    if (setting.startsWith ("factory:"))
    {
        const auto index = std::atoi (setting.fromFirstOccurrenceOf (":", false, false).toRawUTF8());
        if (index > 0)
            loadFactoryPreset (index);
    }
    else if (setting.startsWith ("user:"))
    {
        const auto path = setting.fromFirstOccurrenceOf (":", false, false);
        if (juce::File::isAbsolutePath (path))
            loadUserPreset (juce::File (path));
    }

    // A new instance never offers an undo of its default preset.
    undoStack.clear();
    redoStack.clear();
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

float Session::toNormalised (const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    if (std::isnan (plain))
        return parameter.getDefaultValue();
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (plain)));
}

float Session::toPlain (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

bool Session::sameState (const Snapshot& a, const std::vector<float>& values, const juce::String& name)
{
    if (a.values.size() != values.size() || a.presetName != name)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (differs (a.values[i], values[i]))
            return false;
    return true;
}

Session::Snapshot Session::takeSnapshot() const
{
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
    const ScopedFlag applyingNow (applying);

    const auto count = std::min (values.size(), parameters.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (sessionOnly && !sessionMask[i])
            continue;

        auto* parameter = parameters[i];
        const auto target = values[i];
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

int Session::getSlot() const
{
    const juce::ScopedLock sl (lock);
    return slot;
}

bool Session::hasOtherSlot() const
{
    const juce::ScopedLock sl (lock);
    return otherSlot.has_value();
}

void Session::selectSlot (int newSlot)
{
    const juce::ScopedLock sl (lock);
    if (newSlot == slot || (newSlot != 0 && newSlot != 1))
        return;

    auto current = takeSnapshot();
    if (!otherSlot.has_value())
        otherSlot = current; // the first switch shows the same settings in both slots

    const auto shown = *otherSlot;
    applySnapshot (shown, true);
    otherSlot = std::move (current);
    slot = newSlot;

    undoStack.clear();
    redoStack.clear();
    sendChangeMessage();
}

void Session::copyToOtherSlot()
{
    const juce::ScopedLock sl (lock);
    otherSlot = takeSnapshot();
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
    uiState.setProperty (name, value, nullptr);
}

//==============================================================================
void Session::parameterGestureChanged (int, bool gestureIsStarting)
{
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
    auto snapshot = takeSnapshot();
    if (!undoStack.empty() && sameState (undoStack.back(), snapshot.values, snapshot.presetName))
        return;

    undoStack.push_back (std::move (snapshot));
    if ((int)undoStack.size() > maxUndoEntries)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
    sendChangeMessage();
}

void Session::undo()
{
    const juce::ScopedLock sl (lock);
    auto current = takeSnapshot();
    while (!undoStack.empty() && sameState (undoStack.back(), current.values, current.presetName))
        undoStack.pop_back();

    if (undoStack.empty())
        return;

    const auto previous = undoStack.back();
    undoStack.pop_back();
    redoStack.push_back (std::move (current));
    applySnapshot (previous, false);
    sendChangeMessage();
}

void Session::redo()
{
    const juce::ScopedLock sl (lock);
    if (redoStack.empty())
        return;

    const auto next = redoStack.back();
    redoStack.pop_back();
    undoStack.push_back (takeSnapshot()); // undo + redo never exceed the bound, so no trim here
    applySnapshot (next, false);
    sendChangeMessage();
}

bool Session::canUndo() const
{
    const juce::ScopedLock sl (lock);
    const auto current = getCurrentValues();
    for (const auto& entry : undoStack)
        if (!sameState (entry, current, presetName))
            return true;
    return false;
}

bool Session::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return !redoStack.empty();
}

int Session::getNumUndoEntries() const
{
    const juce::ScopedLock sl (lock);
    return (int)undoStack.size();
}

int Session::getNumRedoEntries() const
{
    const juce::ScopedLock sl (lock);
    return (int)redoStack.size();
}
} // namespace qm
