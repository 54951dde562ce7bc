/*
 * Reads and writes one product's settings through a SettingsFile object that lives for a single
 * call.
 */
#include "ProductSettings.h"

#include "SettingsFile.h"

#include <platform/Folders.h>

namespace qm
{
ProductSettings::ProductSettings (juce::String product)
    : productName (std::move (product))
{
}

juce::File ProductSettings::getFile() const
{
    return platform::applicationDataFolder().getChildFile (platform::makerFolderName).getChildFile (productName + ".settings");
}

juce::var ProductSettings::get (const juce::String& key, const juce::var& defaultValue) const
{
    const SettingsFile settings (getFile());
    // A stored value comes back as the file holds it, while the default keeps the type it was
    // passed with.
    if (settings.containsKey (key))
        return settings.getValue (key);
    return defaultValue;
}

void ProductSettings::set (const juce::String& key, const juce::var& value) const
{
    SettingsFile settings (getFile());
    // Values are stored as text, so a bool true is written as 1.
    settings.setValue (key, value.toString());
    settings.saveIfNeeded(); // a failed save is not retried
}
} // namespace qm
