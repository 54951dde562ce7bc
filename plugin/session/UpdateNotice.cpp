/*
 * Looks for a newer version of the product in a local notice file and opens the companion app or
 * its web page. checkForUpdate compares the file's time and size with those of the last look and
 * parses only after a change; otherwise it returns the remembered answer. Parsing skips single bad
 * entries but gives an empty list when the document as a whole does not fit.
 */
#include "UpdateNotice.h"

#include "PresetFiles.h"
#include "platform/FileRead.h"
#include "platform/Folders.h"
#include "platform/TextChecks.h"
#include "platform/Launcher.h"

#ifndef QM_WEBSITE_URL
#define QM_WEBSITE_URL "https://www.quillmere.com"
#endif

namespace qm
{
namespace
{
    bool isAcceptedVersion (const juce::String& version)
    {
        // Digits and dots keep the text fit for the natural comparison in checkForUpdate.
        return version.length() <= 16 && version.containsOnly ("0123456789.");
    }
} // namespace

std::vector<UpdateEntry> parseUpdatesFile (const juce::String& text)
{
    std::vector<UpdateEntry> entries;
    // The notice is three levels deep; anything nested much deeper is refused before parsing.
    if (!isValidUtf8 (text) || !jsonNestingWithin (text, 16))
        return entries;

    // Text that is not JSON parses to a void value, which the object test then refuses.
    const auto root = juce::JSON::parse (text);
    if (!root.isObject() || root.getProperty ("type", {}).toString() != "qm-updates")
        return entries;

    const auto products = root.getProperty ("products", {});
    auto* object = products.getDynamicObject();
    if (object == nullptr || products.isArray())
        return entries;

    for (const auto& property : object->getProperties())
    {
        const auto& value = property.value;
        const auto name = value.isObject() ? value.getProperty ("name", {}).toString() : juce::String();
        const auto version = value.isObject() ? value.getProperty ("version", {}).toString() : juce::String();
        // One bad entry is skipped without losing the others.
        if (name.isEmpty() || !isAcceptedVersion (version))
            continue;
        entries.push_back ({property.name.toString(), name, version});
    }
    return entries;
}

UpdateNotice::UpdateNotice (juce::String product, juce::String version)
    : productName (std::move (product))
    , runningVersion (std::move (version))
    , file (noticeFile())
{
}

juce::File UpdateNotice::noticeFile()
{
    return platform::applicationDataFolder().getChildFile (platform::makerFolderName).getChildFile ("updates.json");
}

juce::String UpdateNotice::checkForUpdate()
{
    const bool isFile = platform::isRegularFile (file);
    // A missing file counts as time 0 and size 0, so its removal is noticed as a change too.
    const auto time = isFile ? file.getLastModificationTime().toMilliseconds() : (juce::int64)0;
    const auto size = isFile ? file.getSize() : (juce::int64)0;

    if (time == lastFileTime && size == lastFileSize)
        return availableVersion;

    // Stored before the file is read, so a notice that turns out to be unusable is not parsed
    // again on each call.
    lastFileTime = time;
    lastFileSize = size;
    // Cleared first, so an earlier answer does not outlive the notice it came from.
    availableVersion = {};

    if (size < 1 || size > maxFileBytes)
        return availableVersion;

    // Read as text: a byte-order mark in front of the JSON is no part of it.
    for (const auto& entry : parseUpdatesFile (platform::readUtf8TextFile (file, maxFileBytes)))
        if (entry.name == productName && entry.version.compareNatural (runningVersion, false) > 0)
            availableVersion = entry.version;

    // Natural order compares runs of digits as numbers, so 1.10.0 is newer than 1.9.2. If several
    // entries match the product, the last newer one stands.
    return availableVersion;
}

juce::String companionAppPage()
{
    // Trimming lets the base address end with or without a slash and still gives exactly one
    // before the page name.
    return juce::String (QM_WEBSITE_URL).trimCharactersAtEnd ("/") + "/harbor";
}

void openCompanionApp()
{
    const auto program = platform::programFilesFolder()
                             .getChildFile (platform::makerFolderName)
                             .getChildFile ("QM Harbor")
                             .getChildFile (platform::programFileName ("QM Harbor"));

    // The page opens both when the program is not installed and when starting it fails.
    if (program.existsAsFile() && platform::launcher().startWithDefaultAction (program))
        return;

    platform::launcher().openDocument (companionAppPage());
}
} // namespace qm
