#pragma once

#include <juce_core/juce_core.h>

// The small file through which QM Harbor tells the plug-ins that newer versions exist.
namespace qmh
{
/** One row of the update-notice file. */
struct UpdateRow
{
    juce::String id;
    juce::String name;
    juce::String version;
};

/** QM_UPDATES_FILE when set and not empty, else Quillmere/updates.json in the application-data
    folder (the path the plug-ins read). */
juce::File updatesFile();

/** The file's text for these rows. */
juce::String updatesJson (const juce::Array<UpdateRow>& rows);

/** Rebuilds the file from the current manifest and the catalogue; writes only when the text
    differs from what is on disk, and never without a valid manifest. */
void publishUpdates();
} // namespace qmh
