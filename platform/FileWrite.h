#pragma once

#include <juce_core/juce_core.h>

// Replacing small files the products write (presets, settings, the account, notices) so that a
// reader sees either the old file or the new one, never half of it.
namespace qm::platform
{
/** Who may read the written file. */
enum class FileAccess
{
    usual,    // as the user's other files
    ownerOnly // the current user alone, from before the first byte is written
};

/** Writes the bytes into a hidden temporary file beside the target, checks that every byte
    landed, and only then replaces the target with it. A failed or short write (a full disk)
    leaves the target as it was and removes the temporary file. The target's folder must exist. */
juce::Result replaceFileWithBytes (const juce::File& target, const void* data, size_t size,
                                   FileAccess access = FileAccess::usual);

/** Test seam: while one exists, every replaceFileWithBytes writes part of its data and then
    fails as a full disk would. */
class ScopedFailingWrites
{
public:
    ScopedFailingWrites();
    ~ScopedFailingWrites();
    JUCE_DECLARE_NON_COPYABLE (ScopedFailingWrites)
};
} // namespace qm::platform
