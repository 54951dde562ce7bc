/*
 * Compares what is installed in the VST3 folder with what the current manifest offers.
 * findInstalled builds a bundle's path from the product name and reads its version through
 * readBundleVersion; isUpdateAvailable then sets that result against the manifest entry with the
 * same product id. Nothing found on disk is cached, so each call to findInstalled looks again.
 */
#include "Catalogue.h"

#include "Files.h"
#include "Manifest.h"
#include "platform/Folders.h"

#include <juce_events/juce_events.h>

namespace qmh
{
namespace
{
    // 1,048,576 bytes, the limit passed for both Info.plist and moduleinfo.json.
    constexpr juce::int64 maxVersionFileBytes = 1 << 20;

    // moduleinfo.json may be written in the relaxed form (trailing commas, comments) the strict
    // parser refuses; then the "Version" string is looked up as plain text.
    juce::String versionFromModuleInfoText (const juce::String& text)
    {
        const auto parsed = parseJson (text);
        if (parsed.isObject() && !parsed.isArray())
        {
            // Text that parses is final: an object without a textual "Version" gives an empty
            // result and is not searched again as plain text.
            const auto version = parsed.getProperty ("Version", {});
            return version.isString() ? version.toString().trim() : juce::String();
        }
        if (parsed.isVoid())
        {
            // Only the first "Version" in the text is tried. From "Version" : "1.2.0", the steps
            // leave the colon, then the opening quote, then 1.2.0 up to the closing quote. A value
            // longer than 64 characters is refused.
            const auto afterKey = text.fromFirstOccurrenceOf ("\"Version\"", false, false);
            const auto value = afterKey.trimStart();
            if (value.startsWithChar (':'))
            {
                const auto quoted = value.substring (1).trimStart();
                if (quoted.startsWithChar ('"'))
                {
                    const auto inner = quoted.substring (1);
                    const auto end = inner.indexOfChar ('"');
                    if (end >= 0 && end <= 64)
                        return inner.substring (0, end).trim();
                }
            }
        }
        return {};
    }
} // namespace

const juce::Array<Product>& catalogue()
{
    // Built on the first call and constant afterwards, so the pointers findProduct hands out stay
    // valid while the program runs.
    static const juce::Array<Product> products{
        Product{"qm33", "QM-33", "Optical leveling amplifier", "Compressors & Limiters"},
        Product{"qm11", "QM-11", "FET limiting amplifier", "Compressors & Limiters"},
    };
    return products;
}

const Product* findProduct (const juce::String& id)
{
    for (auto& product : catalogue())
        if (product.id == id)
            return &product;
    return nullptr;
}

juce::String readBundleVersion (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");
    const auto plist = readSmallTextFile (contents.getChildFile ("Info.plist"), maxVersionFileBytes);
    // An Info.plist with any text in it settles the matter: if it lacks the version key the result
    // is empty, and moduleinfo.json is not consulted.
    if (plist.isNotEmpty())
    {
        // Searching for the string tag only after the key keeps the value of an earlier key from
        // being taken.
        const auto afterKey = plist.fromFirstOccurrenceOf ("<key>CFBundleShortVersionString</key>", false, false);
        const auto afterString = afterKey.fromFirstOccurrenceOf ("<string>", false, false);
        return afterString.upToFirstOccurrenceOf ("</string>", false, false).trim();
    }
    return versionFromModuleInfoText (
        readSmallTextFile (contents.getChildFile ("Resources").getChildFile ("moduleinfo.json"), maxVersionFileBytes));
}

InstalledPlugin findInstalled (const Product& product)
{
    InstalledPlugin installed;
    const auto folder = qm::platform::vst3Folder();
    if (folder.getFullPathName().isEmpty())
        return installed;

    const auto bundle = folder.getChildFile (product.name + ".vst3");
    // A bundle may be a folder or a single file. A single file counts as installed, but its size
    // is not added to bytes.
    if (!bundle.exists())
        return installed;

    installed.paths.add (bundle.getFullPathName());
    const auto version = readBundleVersion (bundle);
    if (version.isNotEmpty() && (installed.version.isEmpty() || isNewerVersion (version, installed.version)))
        installed.version = version;

    if (bundle.isDirectory())
        for (const auto& entry :
             juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            installed.bytes += entry.getFileSize();
    return installed;
}

juce::String runningAppVersion()
{
    // Without a running JUCE application object, the version compiled into the program is used.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return QMH_VERSION;
}

bool isNewerVersion (const juce::String& a, const juce::String& b)
{
    // Runs of digits compare as numbers, so "1.10.0" is newer than "1.9.0", which plain text order
    // would reverse. Equal versions are not newer.
    return a.compareNatural (b, false) > 0;
}

bool isUpdateAvailable (const juce::String& id, const InstalledPlugin& installed)
{
    const auto entry = currentManifest().entryFor (id);
    if (!entry.isComplete())
        return false;
    // A product that is offered but not installed counts as available before any version is
    // compared. An installed one whose version could not be read sorts below an offer such as
    // "1.0.0".
    if (installed.paths.isEmpty())
        return true;
    return isNewerVersion (entry.version, installed.version);
}

bool isAppUpdateAvailable()
{
    // The program's own manifest entry uses an id that is not in the catalogue, so findProduct
    // does not know it.
    const auto entry = currentManifest().entryFor ("harbor");
    return entry.isComplete() && isNewerVersion (entry.version, runningAppVersion());
}
} // namespace qmh
