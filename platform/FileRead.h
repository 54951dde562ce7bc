#pragma once

#include <juce_core/juce_core.h>

// Reading whole files that come from outside (presets, settings, notices, accounts, bundle
// files). The framework's readers open whatever is at a path, so a FIFO there waits for a writer
// forever and a device such as /dev/zero is read without end.
namespace qm::platform
{
/** What a read of a whole file found. */
enum class FileRead
{
    ok,
    missing,   // nothing there, or something that is not a regular file
    tooLarge,  // a regular file larger than the limit
    unreadable // a regular file that could not be opened or read (denied, or locked by another process)
};

/** True when the path names a regular file, a link to one included; found without opening it. */
bool isRegularFile (const juce::File& file);

/** Reads the whole file into bytes when it is a regular file of at most maxBytes. Anything
    else at the path reads as missing at once, without being opened in a way that could wait.
    Never reads more than maxBytes, however the file grows meanwhile. bytes is empty unless the
    result is ok. */
FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/** The text of a regular file of at most maxBytes that holds UTF-8, after a UTF-8 byte-order
    mark when there is one. Empty for anything else. */
juce::String readUtf8TextFile (const juce::File& file, juce::int64 maxBytes);

/** Test seam: while one exists, every regular file reads as unreadable, as one that another
    process holds locked or that this user may not read. */
class ScopedUnreadableFiles
{
public:
    ScopedUnreadableFiles();
    ~ScopedUnreadableFiles();
    JUCE_DECLARE_NON_COPYABLE (ScopedUnreadableFiles)
};
} // namespace qm::platform
