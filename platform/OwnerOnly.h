#pragma once

#include <juce_core/juce_core.h>

// Files and folders that only the current user may read: sign-in tokens, fresh download folders
// and checked installers. On Windows they get a protected access list that admits the current
// user alone.
namespace qm::platform
{
/** Creates the folder with owner-only access. Fails when anything already exists at the path,
    so a folder planted beforehand is never reused. Its parent must exist. */
bool createOwnerOnlyFolder (const juce::File& folder);

/** Creates an empty file that only the owner may read and write. Fails when anything already
    exists at the path. */
bool createOwnerOnlyFile (const juce::File& file);

/** Gives an existing file owner-only read, write and execute access (0700), replacing any other
    permission bits. */
bool makeOwnerOnlyExecutable (const juce::File& file);

/** The file's permission bits (0777 mask), or -1 when they cannot be read or the platform has
    none. */
int permissionBits (const juce::File& file);
} // namespace qm::platform
