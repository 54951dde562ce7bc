#pragma once

#include <juce_core/juce_core.h>

// The per-user "start this program at login" entry (Windows: a value under the current user's
// Run key; here an XDG autostart desktop entry named after the value).
namespace qm::platform
{
/** The command the entry holds: the quoted program path followed by " --background". */
juce::String loginCommandFor (const juce::File& program);

/** Whether the entry named `name` exists. */
bool loginItemExists (const juce::String& name);

/** The command the entry holds, or empty when it is missing or unreadable. */
juce::String readLoginItem (const juce::String& name);

/** Writes (or replaces) the entry; returns whether it was written. */
bool writeLoginItem (const juce::String& name, const juce::String& command);

/** Deletes the entry; true when it is gone afterwards (also when there was none). */
bool removeLoginItem (const juce::String& name);

/** The file that holds the entry on this platform (here ~/.config/autostart/<name>.desktop). */
juce::File loginItemFile (const juce::String& name);
} // namespace qm::platform
