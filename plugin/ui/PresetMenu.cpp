/*
 * Turns a snapshot of the session's presets into a popup menu and supplies the wording and file
 * checks for the preset dialogs. read copies the lists once, and buildPresetMenu works from that
 * copy, going to the disk only to decide whether Delete is offered. Item ids are a base plus a
 * position in the snapshot's lists, so a chosen id has meaning only against the same snapshot.
 */
#include "PresetMenu.h"

#include <platform/Launcher.h>

namespace qm::ui
{
PresetMenuContents PresetMenuContents::read (const Session& session)
{
    PresetMenuContents contents;
    contents.factoryPresets = session.getConfig().factoryPresets;
    contents.factoryIndex = session.getFactoryIndex();
    {
        // The inner block releases the lock before the user preset list is fetched, so it is held
        // for a single copy.
        const juce::ScopedLock sl (session.getLock());
        contents.userPresetFile = session.getUserPresetFile();
    }
    contents.userPresetFiles = session.getUserPresetFiles();
    return contents;
}

namespace
{
// Categories are compared with case, exactly as the sub-menu loop compares them. Ignoring case
// here would drop "drums" after "Drums", and its presets would then appear in no sub-menu.
juce::StringArray categoriesInOrder (const std::vector<FactoryPreset>& presets)
{
    juce::StringArray categories;
    for (const auto& preset : presets)
        if (preset.category.isNotEmpty() && !categories.contains (preset.category, false))
            categories.add (preset.category);
    return categories;
}

void addFactorySection (juce::PopupMenu& menu, const PresetMenuContents& contents)
{
    const auto& presets = contents.factoryPresets;
    menu.addSectionHeader ("FACTORY");

    // The id carries the index in the whole list, not the position in the menu: preset 3 gets 1003
    // wherever it is shown. Factory ids stay below the user range for at most 4000 presets, since
    // index 4000 would give 5000.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].category.isEmpty())
            menu.addItem (presetMenuIds::firstFactory + (int)i, presets[i].name, true, (int)i == contents.factoryIndex);

    for (const auto& category : categoriesInOrder (presets))
    {
        juce::PopupMenu sub;
        // Ticks the sub-menu's own entry too, so the current preset can be found without opening
        // each category.
        bool holdsCurrent = false;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            if (presets[i].category != category)
                continue;
            const bool current = (int)i == contents.factoryIndex;
            holdsCurrent = holdsCurrent || current;
            sub.addItem (presetMenuIds::firstFactory + (int)i, presets[i].name, true, current);
        }
        menu.addSubMenu (category, sub, true, nullptr, holdsCurrent);
    }
}

void addUserSection (juce::PopupMenu& menu, const PresetMenuContents& contents)
{
    menu.addSectionHeader ("USER");
    if (contents.userPresetFiles.isEmpty())
    {
        menu.addItem (presetMenuIds::noUserPresets, "No user presets yet", false, false);
        return;
    }

    // An empty path means no user preset is current, and then nothing is ticked. Paths are
    // compared without case.
    const auto current = contents.userPresetFile.getFullPathName();
    for (int i = 0; i < contents.userPresetFiles.size(); ++i)
    {
        const auto& file = contents.userPresetFiles.getReference (i);
        menu.addItem (presetMenuIds::firstUser + i, file.getFileNameWithoutExtension(), true,
                      current.isNotEmpty() && file.getFullPathName().equalsIgnoreCase (current));
    }
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

juce::PopupMenu buildPresetMenu (const PresetMenuContents& contents)
{
    juce::PopupMenu menu;
    addFactorySection (menu, contents);
    menu.addSeparator();
    addUserSection (menu, contents);

    menu.addSeparator();
    menu.addItem (presetMenuIds::saveAs, "Save As...");
    // The disk is asked while the menu is built, so Delete is missing when the current preset's
    // file has gone.
    if (isExistingUserPreset (contents.userPresetFile))
        menu.addItem (presetMenuIds::deletePreset,
                      "Delete " + quoted (contents.userPresetFile.getFileNameWithoutExtension()) + "...");
    menu.addItem (presetMenuIds::showFolder, "Show Preset Folder");
    return menu;
}

bool isExistingUserPreset (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}

juce::String initialSaveName (const juce::String& presetName, const juce::File& userPresetFile)
{
    return isExistingUserPreset (userPresetFile) ? presetName : juce::String();
}

juce::String deletePresetQuestion (const juce::File& file)
{
    return "Move " + quoted (file.getFileNameWithoutExtension()) + " to the Trash?";
}

juce::String renameRefusedMessage (const juce::String& typedName)
{
    return "A preset named " + quoted (typedName.trim()) + " already exists.";
}

juce::String saveFailedMessage (const juce::String& typedName)
{
    return "The preset " + quoted (typedName.trim()) + " could not be saved.";
}

juce::String deleteFailedMessage (const juce::File& file)
{
    return "The preset " + quoted (file.getFileNameWithoutExtension()) + " could not be moved to the Trash.";
}

bool revealPresetFolder (const Session& session)
{
    // Creating a folder that already exists counts as success, so false comes either from a folder
    // that could not be made or from the launcher.
    const auto folder = session.getUserPresetFolder();
    if (!folder.createDirectory().wasOk())
        return false;
    return platform::launcher().revealInFileBrowser (folder);
}
} // namespace qm::ui
