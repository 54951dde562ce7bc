#pragma once

#include <plugin/session/Session.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qm::ui
{
/** Result ids of the preset menu. */
namespace presetMenuIds
{
constexpr int noUserPresets = -1; // the disabled placeholder
constexpr int saveAs = 1;
constexpr int deletePreset = 2;
constexpr int showFolder = 3;
constexpr int firstFactory = 1000; // + index in the factory list
constexpr int firstUser = 5000;    // + position in the sorted user preset list
} // namespace presetMenuIds

/** What the preset menu shows, read from the session when the menu opens. The result
    callback keeps it, so a choice acts on the files as they were listed. */
struct PresetMenuContents
{
    std::vector<FactoryPreset> factoryPresets;
    int factoryIndex = -1;
    juce::Array<juce::File> userPresetFiles;
    juce::File userPresetFile;

    static PresetMenuContents read (const Session& session);
};

/** FACTORY (uncategorised presets, then one sub-menu per category in order of first
    appearance), USER (the files, or a disabled placeholder), then the preset commands. */
juce::PopupMenu buildPresetMenu (const PresetMenuContents& contents);

/** True when the path names an existing file: a folder or a missing file is no user preset. */
bool isExistingUserPreset (const juce::File& file);

/** The save dialog starts with the current name only when that is a user preset on disk. */
juce::String initialSaveName (const juce::String& presetName, const juce::File& userPresetFile);

juce::String deletePresetQuestion (const juce::File& file);
juce::String renameRefusedMessage (const juce::String& typedName);
juce::String saveFailedMessage (const juce::String& typedName);
juce::String deleteFailedMessage (const juce::File& file);

/** Creates the user preset folder when missing and shows it in the file browser. */
bool revealPresetFolder (const Session& session);
} // namespace qm::ui
