#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm
{
/** One accepted entry of the update-notice file. */
struct UpdateEntry
{
    juce::String key; // the property name under "products"; not interpreted
    juce::String name;
    juce::String version;
};

/** The entries of an update-notice text in file order; empty when the text is not one. */
std::vector<UpdateEntry> parseUpdatesFile (const juce::String& text);

/** The companion program writes "updates.json" into the per-user application-data folder; an
    editor keeps one of these and asks it now and then whether a newer version of its own
    product is listed. The file is read again only when its time or size changed.
    Message thread only. */
class UpdateNotice
{
public:
    UpdateNotice (juce::String productName, juce::String runningVersion);

    /** The available newer version after this check, or empty. */
    juce::String checkForUpdate();

    /** Quillmere/updates.json in the roaming application-data folder (the fixed per-user path). */
    static juce::File noticeFile();

    static constexpr juce::int64 maxFileBytes = 65535;

private:
    juce::String productName, runningVersion, availableVersion;
    juce::File file; // looked up once: the path is fixed
    juce::int64 lastFileTime = 0;
    juce::int64 lastFileSize = -1;
};

/** Starts the installed companion program, or opens its web page when it is not there or does
    not start. */
void openCompanionApp();

/** The page opened when the companion program is not installed. */
juce::String companionAppPage();
} // namespace qm
