/*
 * Turns an OptionsMenuState snapshot into the options popup menu and supplies the texts and the
 * manual lookup that go with it. The caller fills the state, partly through readSession, and
 * buildOptionsMenu then decides from it which items appear, are enabled or carry a tick. Nothing
 * is carried out here: the caller has to act on the chosen result id, with widthForItem turning a
 * window size id back into a width.
 */
#include "OptionsMenu.h"

#include <plugin/ui/PresetMenu.h>

#include <cmath>

namespace qm::ui
{
namespace
{
// Added to sizeBase these give ids 175 to 300, clear of the other ids, which end at 44.
constexpr int sizePercentages[] = {75, 100, 125, 150, 200};

// Serves the menu labels and also canPasteSettings, which searches for the quotes literally;
// typographic quotes here would break that test.
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::PopupMenu windowSizeMenu (const OptionsMenuState& state)
{
    const auto& sizes = state.sizes;
    juce::PopupMenu menu;
    for (const int percent : sizePercentages)
    {
        const int width = juce::roundToInt ((float)sizes.defaultWidth * (float)percent / 100.0f);
        const bool reachable = width >= sizes.minWidth && width <= sizes.maxWidth;
        const float currentPercent = (float)state.currentWidth / (float)sizes.defaultWidth * 100.0f;
        // Within 2 points counts as current, since a dragged width seldom hits a step exactly: at
        // a default of 960, 970 is 101.04 % and ticks 100 %, 980 is 102.08 % and ticks nothing.
        // The steps lie at least 25 points apart, so two ticks cannot occur.
        const bool current = std::abs (currentPercent - (float)percent) < 2.0f;
        menu.addItem (optionsMenuIds::sizeBase + percent, juce::String (percent) + " %", reachable, current);
    }
    menu.addSeparator();
    menu.addItem (optionsMenuIds::storeWindowSize, "Open new windows at this size");
    return menu;
}

void addPresetTools (juce::PopupMenu& menu, const OptionsMenuState& state)
{
    menu.addItem (optionsMenuIds::importPreset, "Import preset...");

    const bool hasUserPreset = isExistingUserPreset (state.userPresetFile);
    const auto userName = state.userPresetFile == juce::File() ? juce::String()
                                                                : state.userPresetFile.getFileNameWithoutExtension();
    menu.addItem (optionsMenuIds::renamePreset, "Rename " + quoted (userName) + "...", hasUserPreset);

    // A preset can become the default only if it has a source to reload, factory or user file, and
    // still matches it; hence the item also needs an unmodified state.
    const bool loaded = state.factoryIndex >= 0 || hasUserPreset;
    menu.addItem (optionsMenuIds::useForNewInstances, "Use " + quoted (state.presetName) + " for new instances",
                  !state.modified && loaded);

    // Both branches use the same id, but the second item is disabled, so the id comes back only
    // when there is a default to clear.
    if (state.defaultPresetName.isNotEmpty())
        menu.addItem (optionsMenuIds::clearDefaultPreset,
                      "Clear default preset (" + quoted (state.defaultPresetName) + ")");
    else
        menu.addItem (optionsMenuIds::clearDefaultPreset, "Default preset: first factory preset", false);
}
} // namespace

// Sets only the five preset fields; the caller must fill in the product name, version, sizes,
// width, clipboard text and manual flag.
void OptionsMenuState::readSession (const Session& session)
{
    {
        const juce::ScopedLock sl (session.getLock());
        userPresetFile = session.getUserPresetFile();
    }
    {
        const juce::ScopedLock sl (session.getLock());
        presetName = session.getPresetName();
    }
    modified = session.isModified();
    factoryIndex = session.getFactoryIndex();
    defaultPresetName = session.getDefaultPresetName();
}

int WindowSizes::widthForItem (int id) const
{
    // Id 225 gives 125 %, so 1200 at a default of 960. Other ids are not rejected: 44 would give a
    // negative width and be clamped to minWidth, so the caller must sort out the size ids first.
    const int width = juce::roundToInt ((float)(id - optionsMenuIds::sizeBase) / 100.0f * (float)defaultWidth);
    return juce::jlimit (minWidth, maxWidth, width);
}

juce::PopupMenu buildOptionsMenu (const OptionsMenuState& state)
{
    juce::PopupMenu menu;
    if (state.availableVersion.isNotEmpty())
    {
        menu.addItem (optionsMenuIds::update, updateItemText (state.productName, state.availableVersion));
        menu.addSeparator();
    }

    menu.addSubMenu ("Window size", windowSizeMenu (state));

    menu.addSeparator();
    menu.addItem (optionsMenuIds::copySettings, "Copy settings");
    menu.addItem (optionsMenuIds::pasteSettings, "Paste settings",
                  canPasteSettings (state.clipboardText, state.productName));

    menu.addSeparator();
    addPresetTools (menu, state);

    menu.addSeparator();
    menu.addItem (optionsMenuIds::userManual, "User manual", state.hasManual);
    menu.addItem (optionsMenuIds::mouseAndKeyboard, "Mouse and keyboard");
    menu.addItem (optionsMenuIds::about, aboutTitle (state.productName));
    return menu;
}

bool canPasteSettings (const juce::String& clipboardText, const juce::String& productName)
{
    // True means only that both markers occur somewhere in the text, not that it parses. The
    // closing quote keeps a product name from matching a longer one that begins with it.
    return clipboardText.contains ("<QuillmerePreset") && clipboardText.contains ("product=" + quoted (productName));
}

juce::String updateItemText (const juce::String& productName, const juce::String& version)
{
    return productName + " " + version + " available " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
         + " open QM Harbor";
}

juce::String aboutTitle (const juce::String& productName)
{
    return "About " + productName;
}

juce::String aboutText (const juce::String& productName, const juce::String& versionText)
{
    return productName + "  version " + versionText + "\n"
         + "Quillmere analog-style processors\n"
           "VST is a trademark of Steinberg Media Technologies GmbH.\n"
           "Third-party software notices: see THIRD-PARTY.txt from the installer.";
}

juce::String mouseAndKeyboardText()
{
    return "Drag up / down, or use the mouse wheel: turn a knob\n"
           "Shift + drag: fine adjustment\n"
           "Double-click, or Option (Alt) + click: back to the default\n"
           "Hover over a control: its name and value in the toolbar\n"
           "A / B: two settings to compare;  A>B copies the one you hear\n"
           "Preset name with a dot: settings changed since loading it\n"
           "Drag the window corner, or Window size in this menu: resize";
}

juce::String importChooserTitle (const juce::String& productName)
{
    return "Import a " + productName + " preset";
}

juce::String importRefusedMessage (const juce::String& productName)
{
    return "This file is not a " + productName + " preset.";
}

juce::File findManual (const juce::File& moduleFile, const juce::String& productName)
{
    if (moduleFile == juce::File())
        return {};

    const auto moduleFolder = moduleFile.getParentDirectory();
    // In a macOS bundle the module sits in Contents/MacOS, so its grandparent folder is Contents
    // and the first entry Contents/Resources/manual.
    const juce::File folders[] = {moduleFolder.getParentDirectory().getChildFile ("Resources").getChildFile ("manual"),
                                  moduleFolder.getChildFile ("manual")};
    // The folder is the outer loop, so an html in the first folder wins over a pdf in the second.
    for (const auto& folder : folders)
        for (const char* extension : {".pdf", ".html"})
            if (const auto candidate = folder.getChildFile (productName + extension); candidate.existsAsFile())
                return candidate;
    return {};
}
} // namespace qm::ui
