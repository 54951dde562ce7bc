/*
 * Moves the settings between disk and struct, keeps the system's login entry in step, and picks
 * the updates still to be announced. A load reads the file again and a save replaces all of it, so
 * a change means load, edit, save; a struct kept across someone else's save would put old values
 * back. newUpdatesToNotify runs that cycle itself, and updateNoticeText can word its result when
 * that is not empty.
 */
#include "Settings.h"

#include "Catalogue.h"
#include "Files.h"
#include "ServerClient.h"
#include "platform/Folders.h"
#include "platform/JuceCompat.h"
#include "platform/LoginItem.h"

namespace qmh
{
juce::File settingsFolder()
{
    const auto fallback =
        qm::platform::applicationDataFolder().getChildFile (qm::platform::makerFolderName).getChildFile ("Harbor");
    return fileFromEnvironment ("QM_HARBOR_STATE", fallback);
}

juce::File settingsFile()
{
    return settingsFolder().getChildFile ("settings.json");
}

AppSettings loadSettings()
{
    AppSettings settings;
    const auto parsed = parseJson (readSmallTextFile (settingsFile(), 1 << 20));
    // isObject() also holds for a JSON array, so arrays are turned away separately.
    if (!parsed.isObject() || parsed.isArray())
        return settings;

    if (parsed.hasProperty ("openAtLogin"))
        settings.openAtLogin = static_cast<bool> (parsed.getProperty ("openAtLogin", true));
    if (parsed.hasProperty ("closeHintShown"))
        settings.closeHintShown = static_cast<bool> (parsed.getProperty ("closeHintShown", false));

    const auto notified = parsed.getProperty ("notified", {});
    // A nested object or array cannot be a version, so that entry is dropped while the others
    // still load.
    if (auto* object = notified.getDynamicObject(); object != nullptr && !notified.isArray())
        for (auto& property : object->getProperties())
            if (!property.value.isObject() && !property.value.isArray())
                settings.notified.set (property.name.toString(), property.value.toString());
    return settings;
}

bool saveSettings (const AppSettings& settings)
{
    auto notified = std::make_unique<juce::DynamicObject>();
    // An empty key is skipped because an Identifier must not be empty.
    for (int i = 0; i < settings.notified.size(); ++i)
        if (settings.notified.getAllKeys()[i].isNotEmpty())
            notified->setProperty (juce::Identifier (settings.notified.getAllKeys()[i]),
                                   settings.notified.getAllValues()[i]);

    const auto object = jsonBody ({{"openAtLogin", settings.openAtLogin},
                                   {"closeHintShown", settings.closeHintShown},
                                   {"notified", juce::var (notified.release())}});
    return replaceFileWithText (settingsFile(), qm::compat::toMultiLineJson (object), false);
}

juce::String loginCommand()
{
    return qm::platform::loginCommandFor (qm::platform::currentProgramFile());
}

bool setOpenAtLogin (bool on)
{
    if (on)
    {
        const auto command = loginCommand();
        // The command contains the program's path, so an entry left from another location differs
        // and is rewritten; a matching one is not touched.
        if (qm::platform::readLoginItem (loginItemName) == command)
            return true;
        return qm::platform::writeLoginItem (loginItemName, command);
    }
    // Switching off an entry that does not exist already counts as success.
    if (!qm::platform::loginItemExists (loginItemName))
        return true;
    return qm::platform::removeLoginItem (loginItemName);
}

bool isLoginItemInstalled()
{
    return qm::platform::loginItemExists (loginItemName);
}

juce::Array<Update> newUpdatesToNotify (const juce::Array<Update>& updates)
{
    auto settings = loadSettings();
    juce::Array<Update> kept;
    for (auto& update : updates)
    {
        // An id with no stored version is announced; with "1.0.2" stored, "1.0.3" is announced and
        // "1.0.2" is not. Recording inside the loop means a second row with the same id is
        // measured against the first.
        const auto announced = settings.notified[update.id];
        if (announced.isEmpty() || isNewerVersion (update.version, announced))
        {
            kept.add (update);
            settings.notified.set (update.id, update.version);
        }
    }
    if (!kept.isEmpty())
        saveSettings (settings);
    return kept;
}

NoticeText updateNoticeText (const juce::Array<Update>& updates)
{
    const auto label = [] (const Update& u) { return u.name + " " + u.version; };
    if (updates.size() == 1)
        return {label (updates[0]) + " is available", "Open QM Harbor to update."};

    // All but the last are joined by commas: three updates read "A 1.0, B 1.1 and C 2.0", two read
    // "A 1.0 and B 1.1".
    juce::StringArray first;
    for (int i = 0; i < updates.size() - 1; ++i)
        first.add (label (updates[i]));
    return {juce::String (updates.size()) + " Quillmere updates are available",
            first.joinIntoString (", ") + " and " + label (updates.getLast()) + ". Open QM Harbor to update."};
}
} // namespace qmh
