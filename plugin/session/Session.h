#pragma once

#include "PresetLibrary.h"
#include "PresetTypes.h"
#include "ProductSettings.h"
#include "SessionRecord.h"
#include "SessionValues.h"
#include "SlotPair.h"
#include "UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace qm
{
/** The per-instance session of a plug-in: which parameters presets and the A/B slots touch, the
    current preset's identity, the A/B slots, undo and redo, the per-instance editor state, user
    presets, the per-user settings file and the session's record inside the plug-in state.

    The processor creates it after its parameter tree and destroys it before the tree. The editor
    drives it on the message thread; the processor's state calls reach it on any thread. Nothing
    here may be called from the audio thread.

    Values are normalised (0..1) inside the session and plain in presets and in the state record.
    Every value the session sets reaches the host as one complete gesture (begin, set, end), and a
    value within 1e-4 of the current one is not sent at all.

    Every operation that changes presets, slots, undo or redo ends with an asynchronous change
    message; UI properties and settings-file keys send none.

    The session is the one face the editor, the processor and the tools see. It holds the
    parameters and the current preset's identity itself and hands each other job to a helper
    that runs under its lock: the A/B slots (SlotPair), undo and redo (UndoHistory), the user
    preset files (PresetLibrary), the settings file (ProductSettings) and the record in the
    plug-in state (SessionRecord). */
class Session : public juce::ChangeBroadcaster, private juce::AudioProcessorParameter::Listener
{
public:
    /** One saved state: every parameter's normalised value plus the preset identity. */
    using Snapshot = SessionSnapshot;

    static constexpr int maxUndoEntries = UndoHistory::maxEntries;
    static constexpr float valueTolerance = sessionvalues::tolerance;

    Session (juce::AudioProcessorValueTreeState& parameterTree, SessionConfig config);
    ~Session() override;

    //==============================================================================
    // Identity and A/B

    const SessionConfig& getConfig() const noexcept { return config; }
    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }
    bool isSessionParameter (int index) const noexcept;

    /** The session's re-entrant lock. The editor holds it around its own reads and writes of the
        UI state and around multi-step reads of the session. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Normalised values of all parameters, in parameter order (no lock: they are atomics). */
    std::vector<float> getCurrentValues() const;

    juce::String getPresetName() const;
    int getFactoryIndex() const;
    juce::File getUserPresetFile() const;
    bool isModified() const;

    int getSlot() const;
    /** Shows slot 0 (A) or 1 (B): the session parameters take the other slot's values. */
    void selectSlot (int newSlot);
    /** The slot not shown becomes a copy of the current state; nothing is applied. */
    void copyToOtherSlot();
    bool hasOtherSlot() const;

    //==============================================================================
    // Per-instance editor state ("UI" tree, saved with the plug-in state)

    juce::var getUiProperty (const juce::Identifier& name, const juce::var& defaultValue) const;
    void setUiProperty (const juce::Identifier& name, const juce::var& value);

    //==============================================================================
    // Undo and redo (snapshots of every parameter)

    void pushUndoSnapshot();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    int getNumUndoEntries() const;
    int getNumRedoEntries() const;

    //==============================================================================
    // Presets

    void loadFactoryPreset (int index);
    std::vector<float> getFactoryPresetValues (const std::vector<PresetValue>& listed) const;

    /** A preset document of the current session parameters under the given name (caller owns it). */
    std::unique_ptr<juce::XmlElement> createPresetXml (const juce::String& name) const;

    /** Applies a preset document. Returns false for a wrong root tag or another product. With
        fromFile the preset identity follows the file; pasted text keeps the identity. */
    bool applyPresetXml (const juce::XmlElement& preset, const juce::File& file, bool fromFile);

    bool loadUserPreset (const juce::File& file);
    bool saveUserPreset (const juce::String& name);
    bool renameUserPreset (const juce::File& file, const juce::String& newName);
    bool deleteUserPreset (const juce::File& file);
    bool importPresetFile (const juce::File& file);

    /** Documents/Quillmere/Presets/<product>; not created here. */
    juce::File getUserPresetFolder() const;
    /** The user presets, sorted by name in natural order ignoring case; empty when no folder. */
    juce::Array<juce::File> getUserPresetFiles() const;

    /** Loads the previous (-1) or next (+1) preset of factory presets followed by user presets. */
    void stepPreset (int direction);

    /** The current state as preset text, for the clipboard. */
    juce::String getStateAsText() const;
    bool pasteState (const juce::String& text);

    void setCurrentAsDefaultPreset();
    void clearDefaultPreset();
    /** The name of the preset new instances start from; empty when there is no valid one. */
    juce::String getDefaultPresetName() const;

    //==============================================================================
    // Per-user settings file (opened anew for every read and write)

    /** Quillmere/<product>.settings in the roaming application-data folder. */
    juce::File getSettingsFile() const;
    juce::var getGlobalSetting (const juce::String& key, const juce::var& defaultValue) const;
    /** An empty value removes the key. Saved at once. */
    void setGlobalSetting (const juce::String& key, const juce::var& value);

    //==============================================================================
    // The session record in the plug-in state

    /** Replaces the "QM_SESSION" record in a copy of the parameter tree state. */
    void writeToState (juce::ValueTree& stateCopy) const;
    /** Reads the record back after the processor replaced its parameter tree; sets no parameter
        and clears undo and redo. */
    void restoreFromState (const juce::ValueTree& state);

    static juce::ValueTree writeParamTree (const juce::Identifier& type, const std::vector<float>& values,
                                           const std::vector<juce::RangedAudioParameter*>& parameters);
    static std::vector<float> readParamTree (const juce::ValueTree& list, const std::vector<float>& start,
                                             const std::vector<juce::RangedAudioParameter*>& parameters);

    //==============================================================================
    static float toNormalised (const juce::RangedAudioParameter& parameter, float plain)
    {
        return sessionvalues::toNormalised (parameter, plain);
    }
    static float toPlain (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return sessionvalues::toPlain (parameter, normalised);
    }

private:
    Snapshot takeSnapshot() const;
    void applySnapshot (const Snapshot& snapshot, bool sessionOnly);
    void applyValues (const std::vector<float>& values, bool sessionOnly);
    juce::String defaultPresetSetting() const;
    void applyDefaultPreset();
    /** The current values of the session parameters, plain, for a preset document. */
    std::vector<PresetValue> sessionValuesAsPlain() const;
    /** The identity of a preset just loaded or saved from a file: its values become the base. */
    void followUserFile (const juce::String& name, const juce::File& file);

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessorValueTreeState& parameterTree;
    SessionConfig config;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<bool> sessionMask;
    const PresetLibrary presetLibrary;
    const ProductSettings settings;

    // Everything below is guarded by the lock.
    mutable juce::CriticalSection lock;
    std::vector<float> baseValues;
    juce::String presetName;
    int factoryIndex = 0;
    juce::File userPresetFile;
    SlotPair slots;
    UndoHistory history;
    bool applying = false;
    juce::ValueTree uiState{"UI"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Session)
};
} // namespace qm
