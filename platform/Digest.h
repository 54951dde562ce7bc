#pragma once

#include <juce_core/juce_core.h>

// SHA-256 through the operating system's crypto library (libcrypto on Linux, BCrypt on Windows):
// the same digest juce::SHA256 gives, at the speed of the machine's hashing instructions.
namespace qm::platform
{
/** The digest of the bytes as 64 lower-case hex digits; empty only if the library fails. */
juce::String sha256Hex (const void* data, size_t numBytes);

/** The digest of a file's contents as 64 lower-case hex digits; empty when the file cannot be
    read to its end. */
juce::String sha256HexOfFile (const juce::File& file);
} // namespace qm::platform
