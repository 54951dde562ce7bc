#pragma once

#include "Result.h"

#include <map>
#include <mutex>

// The signed download list: its text form, the signature check and the process-wide current copy.
namespace qmh
{
/** One listed download. */
struct ManifestEntry
{
    juce::String file;   // server path relative to "/v1/downloads/"; may contain "/"
    juce::String sha256; // lower-case hexadecimal
    juce::String version;
    juce::String notes; // at most 4000 characters
    juce::int64 size = 0;

    /** A file, a 64-character digest and a positive size. */
    bool isComplete() const;
};

/** The verified download list. */
struct Manifest
{
    bool valid = false;
    juce::int64 published = 0;                     // Unix seconds
    juce::StringPairArray versions{true};          // newest version per plug-in id, keys ignoring case
    std::map<juce::String, ManifestEntry> entries; // complete entries only, ids compared exactly

    /** A copy of the entry with exactly this id, or an empty entry. */
    ManifestEntry entryFor (const juce::String& id) const;
};

/** Guards the current manifest: replaced whole and copied whole, nothing else under it. */
std::mutex& stateMutex();

/** Fetches, checks and makes current the server's manifest. */
Result fetchManifest();

/** What fetchManifest does with the server's answer: 404 and 503 leave the current manifest as
    it is; any other answer must prove a manifest to replace it. */
Result acceptManifestReply (int status, const juce::String& text);
Result acceptManifestReply (int status, const juce::String& text, const juce::String& modulusHex);

/** The manifest a text form proves with the built-in key, or the empty manifest (also for text
    that is not UTF-8). */
Manifest checkManifest (const juce::String& text);

/** The same with a given RSA modulus (hexadecimal); the public exponent is 65537. */
Manifest checkManifest (const juce::String& text, const juce::String& modulusHex);

/** Reads a parsed payload without any signature. */
Manifest readManifest (const juce::var& payload);

/** Reads one entry object for a platform key (always "win"). */
ManifestEntry readManifestEntry (const juce::String& platformKey, const juce::var& entry);

/** RSASSA-PKCS1-v1_5 with SHA-256, e = 65537. The modulus must be longer than 2000 bits and the
    signature exactly as long as the modulus and smaller than it. */
bool verifyRsaSha256 (const juce::MemoryBlock& message, const juce::MemoryBlock& signature,
                      const juce::String& modulusHex);

/** Strict Base64 (standard alphabet, groups of four, "=" only as padding); false on any other
    character, white space included. */
bool base64ToBytes (const juce::String& text, juce::MemoryBlock& bytes);

/** A copy of the current manifest. */
Manifest currentManifest();

/** Replaces the current manifest whole (fetches and the command-line picture mode). */
void setCurrentManifest (const Manifest& manifest);

/** The modulus this build trusts, as hexadecimal text (reassembled for each check). */
juce::String builtInModulusHex();

/** The sentence for a manifest that does not check out. */
juce::String manifestRefusedText();
} // namespace qmh
