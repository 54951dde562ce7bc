#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** One product's per-user settings file in the framework's properties XML: a "PROPERTIES" root
    whose "VALUE" elements carry "name" and "val". It is read here rather than by the
    framework's properties file, which opens whatever stands at the path, reads it without a
    limit and walks past the end of bytes that are not UTF-8. Reading never changes the file. */
class SettingsFile
{
public:
    /** Reads the file now. Anything but a regular file reads as no keys; so does a file that
        cannot be read or is no settings document. A byte that is not UTF-8 costs only the key
        whose name or value holds it. */
    explicit SettingsFile (juce::File fileToUse);

    /** Keys are case-sensitive. */
    bool containsKey (const juce::String& key) const;
    juce::String getValue (const juce::String& key) const;

    /** An empty value removes the key. */
    void setValue (const juce::String& key, const juce::String& value);

    /** Writes every key through a temporary file when anything changed; false when nothing was
        written. A file that could not be read is left as it is, since its keys would be lost.
        One that held no settings document is first set aside as "<name>.settings.damaged". */
    bool saveIfNeeded();

private:
    enum class Found
    {
        nothing,
        settings,
        unreadable,
        damaged
    };

    void read();

    juce::File file;
    juce::StringPairArray keys{false};
    Found found = Found::nothing;
    bool changed = false;
};
} // namespace qm
