#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** One product's per-user settings, kept in Quillmere/<product>.settings in the roaming
    application-data folder. The file is opened anew for every read and every write and a
    change is saved at once, so every instance of the product, in any host, reads the latest
    value next time. Nothing is cached and no lock is taken; the last writer wins. */
class ProductSettings
{
public:
    explicit ProductSettings (juce::String productName);

    juce::File getFile() const;
    /** The key's value as text, or the default when the key is absent. Keys are case-sensitive. */
    juce::var get (const juce::String& key, const juce::var& defaultValue) const;
    /** An empty value removes the key. A failed save is not reported. */
    void set (const juce::String& key, const juce::var& value) const;

private:
    juce::String productName;
};
} // namespace qm
