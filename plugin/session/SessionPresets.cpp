#include "PresetFiles.h"
#include "Session.h"
#include "SettingsFile.h"

#include <platform/FileRead.h>
#include <platform/Folders.h>
#include <platform/Trash.h>

#include <algorithm>
#include <cstdlib>

namespace qm
{
namespace
{
    constexpr const char* rootTag = "QuillmerePreset";
    constexpr const char* paramTag = "Param";
    constexpr const char* defaultPresetKey = "defaultPreset";
    constexpr const char* factoryPrefix = "factory:";
    constexpr const char* userPrefix = "user:";

    bool isPresetRoot (const juce::XmlElement& element)
    {
        return element.hasTagName (rootTag); // ignores case
    }

    bool productMatches (const juce::XmlElement& element, const juce::String& productName)
    {
        return !element.hasAttribute ("product") || element.getStringAttribute ("product") == productName;
    }

    int readIndex (const juce::String& setting)
    {
        return std::atoi (setting.fromFirstOccurrenceOf (":", false, false).toRawUTF8());
    }
} // namespace

//==============================================================================
void Session::loadFactoryPreset (int index)
{
    const juce::ScopedLock sl (lock);
    if (!juce::isPositiveAndBelow (index, (int)config.factoryPresets.size()))
        return;

    pushUndoSnapshot();
    const auto& preset = config.factoryPresets[(size_t)index];
    applyValues (getFactoryPresetValues (preset.values), true);
    baseValues = getCurrentValues();
    presetName = preset.name;
    factoryIndex = index;
    userPresetFile = juce::File();
    sendChangeMessage();
}

std::unique_ptr<juce::XmlElement> Session::createPresetXml (const juce::String& name) const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("product", config.productName);
    root->setAttribute ("format", "1");
    root->setAttribute ("name", name);

    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (!sessionMask[i])
            continue;
        auto* child = root->createNewChildElement (paramTag);
        child->setAttribute ("id", parameters[i]->getParameterID());
        child->setAttribute ("value", (double)toPlain (*parameters[i], parameters[i]->getValue()));
    }
    return root;
}

bool Session::applyPresetXml (const juce::XmlElement& preset, const juce::File& file, bool fromFile)
{
    if (!isPresetRoot (preset) || !productMatches (preset, config.productName))
        return false;

    std::vector<std::pair<juce::String, double>> pairs;
    for (auto* child : preset.getChildIterator())
        if (child->hasTagName (paramTag))
            pairs.emplace_back (child->getStringAttribute ("id"), child->getStringAttribute ("value").getDoubleValue());

    const juce::ScopedLock sl (lock);
    pushUndoSnapshot();

    auto values = getCurrentValues();
    for (size_t i = 0; i < parameters.size(); ++i)
        if (sessionMask[i])
            values[i] = parameters[i]->getDefaultValue();

    for (const auto& [id, value] : pairs)
        for (size_t i = 0; i < parameters.size(); ++i)
            if (sessionMask[i] && parameters[i]->getParameterID() == id)
                values[i] = toNormalised (*parameters[i], (float)value);

    applyValues (values, true);

    if (fromFile)
    {
        baseValues = getCurrentValues();
        presetName =
            preset.hasAttribute ("name") ? preset.getStringAttribute ("name") : file.getFileNameWithoutExtension();
        factoryIndex = -1;
        userPresetFile = file;
    }

    sendChangeMessage();
    return true;
}

bool Session::loadUserPreset (const juce::File& file)
{
    if (auto root = presetfiles::parseFile (file))
        return applyPresetXml (*root, file, true);
    return false;
}

juce::File Session::getUserPresetFolder() const
{
    return platform::documentsFolder()
        .getChildFile (platform::makerFolderName)
        .getChildFile ("Presets")
        .getChildFile (config.productName);
}

juce::Array<juce::File> Session::getUserPresetFiles() const
{
    juce::Array<juce::File> files;
    const auto folder = getUserPresetFolder();
    if (!folder.isDirectory())
        return files;

    // The extension is compared ignoring case; hidden files count too. A FIFO or device could
    // never load, and stepping would stop on it.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().endsWithIgnoreCase (presetfiles::extension) &&
            platform::isRegularFile (entry.getFile()))
            files.add (entry.getFile());

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return presetfiles::comparePresetFiles (a, b) < 0; });
    return files;
}

bool Session::saveUserPreset (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;

    const auto folder = getUserPresetFolder();
    if (!folder.createDirectory().wasOk())
        return false;

    if (!presetfiles::hasLegalFileName (trimmed))
        return false;
    const auto file = presetfiles::fileForName (folder, trimmed);

    const auto xml = createPresetXml (trimmed);
    if (!presetfiles::replaceWithText (file, xml->toString()))
        return false;

    const juce::ScopedLock sl (lock);
    baseValues = getCurrentValues();
    presetName = trimmed;
    factoryIndex = -1;
    userPresetFile = file;
    sendChangeMessage();
    return true;
}

bool Session::renameUserPreset (const juce::File& file, const juce::String& newName)
{
    const auto trimmed = newName.trim();
    const auto folder = getUserPresetFolder();
    if (trimmed.isEmpty() || !file.isAChildOf (folder))
        return false;

    auto root = presetfiles::parseFile (file);
    if (root == nullptr || !isPresetRoot (*root))
        return false;

    if (!presetfiles::hasLegalFileName (trimmed))
        return false;
    const auto target = presetfiles::fileForName (folder, trimmed);

    // Another file that holds the target's name, also one that differs only in case, is never
    // overwritten. A change of case of the file's own name is a plain rename.
    const bool sameFile = target == file;
    if (!sameFile)
    {
        if (target.exists())
            return false;
        for (const auto& variant : presetfiles::caseVariants (target))
            if (variant != file)
                return false;
    }

    root->setAttribute ("name", trimmed);
    if (!presetfiles::replaceWithText (target, root->toString()))
        return false;

    if (!sameFile)
        file.deleteFile(); // a failed delete still leaves the renamed preset in place

    const juce::ScopedLock sl (lock);
    if (userPresetFile == file)
    {
        userPresetFile = target;
        presetName = trimmed;
    }
    if (defaultPresetSetting() == userPrefix + file.getFullPathName())
        setGlobalSetting (defaultPresetKey, userPrefix + target.getFullPathName());
    sendChangeMessage();
    return true;
}

bool Session::deleteUserPreset (const juce::File& file)
{
    if (!file.isAChildOf (getUserPresetFolder()))
        return false;
    if (!platform::moveToTrash (file))
        return false;

    const juce::ScopedLock sl (lock);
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
    // Read once: the copy holds exactly the bytes that were checked.
    juce::MemoryBlock bytes;
    const auto root = presetfiles::parseFile (file, bytes);
    if (root == nullptr || !isPresetRoot (*root) || !productMatches (*root, config.productName))
        return false;

    const auto folder = getUserPresetFolder();
    if (!folder.createDirectory().wasOk())
        return false;

    auto target = file;
    if (!file.isAChildOf (folder))
    {
        auto stem = file.getFileNameWithoutExtension();
        if (stem.isEmpty())
            stem = "Preset";
        target = presetfiles::freeChildFile (folder, stem, presetfiles::extension);

        if (!presetfiles::replaceWithBytes (target, bytes.getData(), bytes.getSize()))
            return false;
    }

    return loadUserPreset (target);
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
            current = index >= 0 ? index + numFactory : (direction > 0 ? -1 : 0);
        }
    }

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
    if (factoryIndex >= 0)
        setGlobalSetting (defaultPresetKey, factoryPrefix + juce::String (factoryIndex));
    else if (userPresetFile.existsAsFile())
        setGlobalSetting (defaultPresetKey, userPrefix + userPresetFile.getFullPathName());
    sendChangeMessage();
}

void Session::clearDefaultPreset()
{
    setGlobalSetting (defaultPresetKey, {});
    sendChangeMessage();
}

juce::String Session::getDefaultPresetName() const
{
    const auto setting = defaultPresetSetting();
    if (setting.startsWith (factoryPrefix))
    {
        const auto index = readIndex (setting);
        if (juce::isPositiveAndBelow (index, (int)config.factoryPresets.size()))
            return config.factoryPresets[(size_t)index].name;
        return {};
    }
    if (setting.startsWith (userPrefix))
    {
        const auto path = setting.fromFirstOccurrenceOf (":", false, false);
        return juce::File::isAbsolutePath (path) ? juce::File (path).getFileNameWithoutExtension() : path;
    }
    return {};
}

juce::String Session::defaultPresetSetting() const
{
    return getGlobalSetting (defaultPresetKey, {}).toString();
}

//==============================================================================
juce::File Session::getSettingsFile() const
{
    return platform::applicationDataFolder()
        .getChildFile (platform::makerFolderName)
        .getChildFile (config.productName + ".settings");
}

juce::var Session::getGlobalSetting (const juce::String& key, const juce::var& defaultValue) const
{
    const SettingsFile settings (getSettingsFile());
    if (settings.containsKey (key))
        return settings.getValue (key);
    return defaultValue;
}

void Session::setGlobalSetting (const juce::String& key, const juce::var& value)
{
    SettingsFile settings (getSettingsFile());
    settings.setValue (key, value.toString());
    settings.saveIfNeeded(); // a failed save is not retried
}
} // namespace qm
