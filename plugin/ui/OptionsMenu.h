#pragma once

#include <plugin/session/Session.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::ui
{
/** Result ids of the options menu. */
namespace optionsMenuIds
{
constexpr int update = 44;
constexpr int sizeBase = 100; // + percentage: 175, 200, 225, 250, 300
constexpr int storeWindowSize = 11;
constexpr int copySettings = 20;
constexpr int pasteSettings = 21;
constexpr int importPreset = 30;
constexpr int renamePreset = 31;
constexpr int useForNewInstances = 32;
constexpr int clearDefaultPreset = 33;
constexpr int userManual = 40;
constexpr int mouseAndKeyboard = 41;
constexpr int about = 42;
} // namespace optionsMenuIds

/** The editor's width limits: 100 % is the default width. */
struct WindowSizes
{
    int defaultWidth = 960;
    int minWidth = 720;
    int maxWidth = 1920;

    /** The width a size item (id above 100) gives, clamped to the limits. */
    int widthForItem (int id) const;
};

/** Everything the options menu shows, read when it opens. */
struct OptionsMenuState
{
    juce::String productName;
    juce::String availableVersion; // a newer version to offer, or empty
    WindowSizes sizes;
    int currentWidth = 0;
    juce::String clipboardText;
    juce::File userPresetFile;
    juce::String presetName;
    bool modified = false;
    int factoryIndex = -1;
    juce::String defaultPresetName;
    bool hasManual = false;

    /** Fills the preset part from the session, each read under its lock. */
    void readSession (const Session& session);
};

juce::PopupMenu buildOptionsMenu (const OptionsMenuState& state);

/** Only text that looks like a preset of this product may be pasted. */
bool canPasteSettings (const juce::String& clipboardText, const juce::String& productName);

juce::String updateItemText (const juce::String& productName, const juce::String& version);
juce::String aboutTitle (const juce::String& productName);
juce::String aboutText (const juce::String& productName, const juce::String& versionText);
juce::String mouseAndKeyboardText();
juce::String importChooserTitle (const juce::String& productName);
juce::String importRefusedMessage (const juce::String& productName);

/** The manual next to a plug-in module: the bundle's Resources/manual first, then a "manual"
    folder beside the module; a pdf before an html. Empty when there is none. */
juce::File findManual (const juce::File& moduleFile, const juce::String& productName);
} // namespace qm::ui
