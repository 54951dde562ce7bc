#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// SHA-256 through the operating system's crypto library (libcrypto on Linux, BCrypt on Windows):
// the same digest juce::SHA256 gives, at the speed of the machine's hashing instructions.
namespace qm::platform
{
/** A SHA-256 over bytes handed in as they come, for example while a download arrives. */
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    /** Adds the next bytes; false once the library has failed. */
    bool add (const void* data, size_t numBytes);

    /** The digest of everything added, as 64 lower-case hex digits; empty if the library failed.
        Ends the digest: call it once. */
    juce::String finishHex();

private:
    class Hasher;
    std::unique_ptr<Hasher> hasher;
    bool failed = false;
};

/** The digest of the bytes as 64 lower-case hex digits; empty only if the library fails. */
juce::String sha256Hex (const void* data, size_t numBytes);

/** The digest of a file's contents as 64 lower-case hex digits; empty when the file cannot be
    read to its end. */
juce::String sha256HexOfFile (const juce::File& file);
} // namespace qm::platform
