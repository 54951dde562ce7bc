/*
 * Moves presets between the live parameters, preset documents, files and text. A load checks its
 * source, pushes an undo snapshot, applies the defaults overlaid with the listed values, and then
 * takes on the preset's identity unless the preset was pasted. Saving, renaming and deleting let
 * presetLibrary do the file work first and change the session only when that succeeded. The
 * default-preset methods share one global setting, which applyDefaultPreset reads while the
 * session is constructed.
 */
#include "Session.h"

#include "PresetFiles.h"

namespace qm
{
void Session::applyDefaultPreset()
{
    const auto setting = defaultPresetSetting();
    if (defaultpreset::namesFactoryPreset (setting))
    {
        const auto index = defaultpreset::factoryIndexOf (setting);
        // Index 0 needs no load because the constructor has already taken on that preset's
        // identity; text without digits also reads as 0.
        if (index > 0)
            loadFactoryPreset (index);
    }
    else if (defaultpreset::namesUserPreset (setting))
    {
        const auto path = defaultpreset::userPathOf (setting);
        if (juce::File::isAbsolutePath (path))
            loadUserPreset (juce::File (path));
    }
}

void Session::loadFactoryPreset (int index)
{
    const juce::ScopedLock sl (lock);
    if (!juce::isPositiveAndBelow (index, (int)config.factoryPresets.size()))
        return;

    pushUndoSnapshot();
    const auto& preset = config.factoryPresets[(size_t)index];
    applyValues (getFactoryPresetValues (preset.values), true);
    // The base is read back from the parameters, not copied from the preset's list, so isModified
    // compares against what they really hold.
    baseValues = getCurrentValues();
    presetName = preset.name;
    factoryIndex = index;
    userPresetFile = juce::File();
    sendChangeMessage();
}

std::vector<PresetValue> Session::sessionValuesAsPlain() const
{
    const juce::ScopedLock sl (lock);
    std::vector<PresetValue> values;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (sessionMask[i])
            values.push_back ({parameters[i]->getParameterID(), toPlain (*parameters[i], parameters[i]->getValue())});
    return values;
}

std::unique_ptr<juce::XmlElement> Session::createPresetXml (const juce::String& name) const
{
    return presetLibrary.createDocument (name, sessionValuesAsPlain());
}

void Session::followUserFile (const juce::String& name, const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    baseValues = getCurrentValues();
    presetName = name;
    // -1 marks a preset that is not a factory one; stepPreset and setCurrentAsDefaultPreset then
    // look at userPresetFile instead.
    factoryIndex = -1;
    userPresetFile = file;
}

bool Session::applyPresetXml (const juce::XmlElement& preset, const juce::File& file, bool fromFile)
{
    // Refusing before the undo snapshot is pushed means a document of another product changes
    // nothing and leaves no entry.
    if (!presetLibrary.accepts (preset))
        return false;

    const auto listed = PresetLibrary::readValues (preset);

    const juce::ScopedLock sl (lock);
    pushUndoSnapshot();

    auto values = getCurrentValues();
    for (size_t i = 0; i < parameters.size(); ++i)
        if (sessionMask[i])
            values[i] = parameters[i]->getDefaultValue();

    for (const auto& [id, value] : listed)
        for (size_t i = 0; i < parameters.size(); ++i)
            if (sessionMask[i] && parameters[i]->getParameterID() == id)
                values[i] = toNormalised (*parameters[i], (float)value);

    applyValues (values, true);

    // Pasted text skips this and keeps the old base, so isModified reports how the pasted values
    // differ from the preset still named.
    if (fromFile)
        followUserFile (preset.hasAttribute ("name") ? preset.getStringAttribute ("name")
                                                     : file.getFileNameWithoutExtension(),
                        file);

    sendChangeMessage();
    return true;
}

bool Session::loadUserPreset (const juce::File& file)
{
    if (auto root = PresetLibrary::readFile (file))
        return applyPresetXml (*root, file, true);
    return false;
}

juce::File Session::getUserPresetFolder() const
{
    return presetLibrary.getFolder();
}

juce::Array<juce::File> Session::getUserPresetFiles() const
{
    return presetLibrary.getFiles();
}

bool Session::saveUserPreset (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;

    // The file work runs before the lock is taken, and the identity moves only once the file is
    // written, so a failed save leaves the session on its old preset.
    const auto file = presetLibrary.fileToSave (trimmed);
    if (file == juce::File() || !PresetLibrary::write (file, *createPresetXml (trimmed)))
        return false;

    const juce::ScopedLock sl (lock);
    followUserFile (trimmed, file);
    sendChangeMessage();
    return true;
}

bool Session::renameUserPreset (const juce::File& file, const juce::String& newName)
{
    const auto target = presetLibrary.rename (file, newName);
    if (target == juce::File())
        return false;

    const juce::ScopedLock sl (lock);
    if (userPresetFile == file)
    {
        userPresetFile = target;
        presetName = newName.trim();
    }
    // The setting is compared as text and follows the file even when the renamed preset is not the
    // one loaded; otherwise new instances would look for the old path.
    if (defaultPresetSetting() == defaultpreset::forUser (file))
        setGlobalSetting (defaultpreset::key, defaultpreset::forUser (target));
    sendChangeMessage();
    return true;
}

bool Session::deleteUserPreset (const juce::File& file)
{
    if (!presetLibrary.moveToTrash (file))
        return false;

    const juce::ScopedLock sl (lock);
    // Values and base stay as they are; only the identity loses its file. A preset called Pad then
    // shows as Pad (deleted).
    if (userPresetFile == file)
    {
        userPresetFile = juce::File();
        presetName << " (deleted)";
    }
    sendChangeMessage();
    return true;
}

bool Session::importPresetFile (const juce::File& file)
{
    const auto target = presetLibrary.import (file);
    return target != juce::File() && loadUserPreset (target);
}

void Session::stepPreset (int direction)
{
    const auto userFiles = getUserPresetFiles();
    const int numFactory = (int)config.factoryPresets.size();
    const int total = numFactory + userFiles.size();
    if (total == 0 || direction == 0)
        return;

    int current = -1;
    {
        const juce::ScopedLock sl (lock);
        if (factoryIndex >= 0)
        {
            current = factoryIndex;
        }
        else
        {
            const auto index = userFiles.indexOf (userPresetFile);
            // When the current user file is not in the list, a step forward lands on position 0
            // and a step back on the last entry.
            current = index >= 0 ? index + numFactory : (direction > 0 ? -1 : 0);
        }
    }

    // The inner remainder may be negative, so total is added before the outer one. With 5 presets,
    // current 0 and direction -1 give (5 - 1) % 5 = 4, and current 4 with direction 1 gives 0.
    const int position = (total + (current + direction) % total) % total;
    if (position < numFactory)
        loadFactoryPreset (position);
    else
        loadUserPreset (userFiles[position - numFactory]);
}

juce::String Session::getStateAsText() const
{
    return createPresetXml (getPresetName())->toString();
}

bool Session::pasteState (const juce::String& text)
{
    if (auto root = presetfiles::parseText (text))
        return applyPresetXml (*root, {}, false);
    return false;
}

//==============================================================================
void Session::setCurrentAsDefaultPreset()
{
    const juce::ScopedLock sl (lock);
    // A session with no factory index and no existing user file matches neither case and keeps the
    // earlier setting.
    if (factoryIndex >= 0)
        setGlobalSetting (defaultpreset::key, defaultpreset::forFactory (factoryIndex));
    else if (userPresetFile.existsAsFile())
        setGlobalSetting (defaultpreset::key, defaultpreset::forUser (userPresetFile));
    sendChangeMessage();
}

void Session::clearDefaultPreset()
{
    setGlobalSetting (defaultpreset::key, {});
    sendChangeMessage();
}

juce::String Session::getDefaultPresetName() const
{
    const auto setting = defaultPresetSetting();
    if (defaultpreset::namesFactoryPreset (setting))
    {
        const auto index = defaultpreset::factoryIndexOf (setting);
        // The stored index can lie beyond this product's list: 7 with only five presets yields an
        // empty name.
        if (juce::isPositiveAndBelow (index, (int)config.factoryPresets.size()))
            return config.factoryPresets[(size_t)index].name;
        return {};
    }
    if (defaultpreset::namesUserPreset (setting))
    {
        const auto path = defaultpreset::userPathOf (setting);
        return juce::File::isAbsolutePath (path) ? juce::File (path).getFileNameWithoutExtension() : path;
    }
    return {};
}

juce::String Session::defaultPresetSetting() const
{
    return getGlobalSetting (defaultpreset::key, {}).toString();
}
} // namespace qm
