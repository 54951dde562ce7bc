#pragma once

#include <juce_core/juce_core.h>

namespace qm::platform
{
/** Moves a file or folder to the user's recycle bin (here the freedesktop trash, with the info
    file a file manager needs to restore it). A file that does not exist counts as moved.
    Returns false when it could not be moved. */
bool moveToTrash (const juce::File& file);

/** The freedesktop trash folder in use (holds files/ and info/). */
juce::File trashFolder();
} // namespace qm::platform
