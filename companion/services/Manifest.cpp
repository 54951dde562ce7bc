/*
 * Turns the server's signed download list into a Manifest and keeps the process-wide current copy
 * behind one mutex. The reply's status is judged first, then the text is split and decoded, the
 * signature is verified over the decoded payload, and only then is the JSON read. A failure at any
 * of these steps leaves the current manifest as it was. Readers take copies, so a later fetch does
 * not change a list they already hold.
 */
#include "Manifest.h"

#include "Files.h"
#include "ServerClient.h"
#include "platform/TextChecks.h"

#include <juce_cryptography/juce_cryptography.h>

namespace qmh
{
namespace
{
    constexpr const char* textPrefix = "QMM1";
    constexpr juce::int64 maxManifestBytes = 4 << 20;
    constexpr int maxNotesLength = 4000;

    // The reference may only be used while stateMutex() is held, as currentManifest and
    // setCurrentManifest do.
    Manifest& current()
    {
        static Manifest manifest;
        return manifest;
    }

    // Whole numbers only; anything else (text, fractions out of range) reads as 0.
    juce::int64 toInt64 (const juce::var& value)
    {
        if (value.isInt() || value.isInt64())
            return static_cast<juce::int64> (value);
        if (value.isDouble())
        {
            const auto d = static_cast<double> (value);
            // Both bounds lie inside the 64-bit range (about 9.22e18), so the cast is defined. NaN
            // fails both comparisons and falls through to 0.
            if (d > -9.0e18 && d < 9.0e18)
                return static_cast<juce::int64> (d);
        }
        return 0;
    }

    // BigInteger loads its lowest byte first, while signatures come highest byte first, hence the
    // reversed copy.
    juce::BigInteger fromBigEndian (const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock reversed (bytes.getSize());
        for (size_t i = 0; i < bytes.getSize(); ++i)
            reversed[i] = bytes[bytes.getSize() - 1 - i];
        juce::BigInteger value;
        value.loadFromMemoryBlock (reversed);
        return value;
    }

    // k bytes, big-endian, leading zeros kept; empty when the value does not fit.
    juce::MemoryBlock toBigEndian (const juce::BigInteger& value, size_t k)
    {
        juce::MemoryBlock out (k, true);
        for (size_t i = 0; i < k; ++i)
            out[k - 1 - i] = static_cast<char> (value.getBitRangeAsInt (static_cast<int> (i * 8), 8));
        // getHighestBit counts from 0, so with k = 256 a value whose top bit is 2047 fits and one
        // with bit 2048 does not.
        if (value.getHighestBit() >= static_cast<int> (k * 8))
            return {};
        return out;
    }
} // namespace

bool ManifestEntry::isComplete() const
{
    // The positive size also matters to downloadFile, which divides by it to report progress.
    return file.isNotEmpty() && sha256.length() == 64 && size > 0;
}

ManifestEntry Manifest::entryFor (const juce::String& id) const
{
    const auto found = entries.find (id);
    return found != entries.end() ? found->second : ManifestEntry{};
}

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

Manifest currentManifest()
{
    // The returned copy is made before the lock is released, so a concurrent replacement cannot
    // show through half done.
    const std::lock_guard<std::mutex> lock (stateMutex());
    return current();
}

void setCurrentManifest (const Manifest& manifest)
{
    const std::lock_guard<std::mutex> lock (stateMutex());
    current() = manifest;
}

juce::String manifestRefusedText()
{
    return "The download list from the server does not check out; nothing will be installed.";
}

bool base64ToBytes (const juce::String& text, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out;
    const bool ok = juce::Base64::convertFromBase64 (out, text);
    // The bytes are replaced even when decoding fails, so callers must look at the result before
    // using them.
    bytes = out.getMemoryBlock();
    return ok;
}

// Raises the signature to the public exponent modulo n and compares the outcome with the one
// padded block this message's digest allows. Building the whole expected block, instead of parsing
// the decoded one, leaves no room for other paddings or trailing bytes.
bool verifyRsaSha256 (const juce::MemoryBlock& message, const juce::MemoryBlock& signature,
                      const juce::String& modulusHex)
{
    if (modulusHex.isEmpty() || !modulusHex.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    juce::BigInteger n;
    n.parseString (modulusHex, 16);
    const int highestBit = n.getHighestBit();
    // The highest bit is counted from 0: a 2000-bit modulus gives 1999 and is refused, a 2001-bit
    // one gives 2000 and passes.
    if (highestBit <= 1999)
        return false;

    // Bits rounded up to whole bytes: a 2048-bit modulus has highest bit 2047, and (2047 + 8) / 8
    // = 256.
    const auto k = static_cast<size_t> ((highestBit + 8) / 8);
    if (signature.getSize() != k || k <= 61)
        return false;

    auto s = fromBigEndian (signature);
    // A value of n or more would reduce to a smaller one, giving the same signature a second form.
    if (s.compareAbsolute (n) >= 0)
        return false;

    juce::BigInteger m (s);
    m.exponentModulo (juce::BigInteger (65537), n);
    const auto encoded = toBigEndian (m, k);
    if (encoded.getSize() != k)
        return false;

    static const juce::uint8 digestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    const juce::SHA256 digest (message.getData(), message.getSize());
    const auto hash = digest.getRawData();

    juce::MemoryBlock expected (k, false);
    size_t i = 0;
    expected[i++] = 0x00;
    expected[i++] = 0x01;
    // The 54 bytes that are not filler are 2 leading bytes, 1 separator, 19 of digestInfo and 32
    // of the digest. With k = 256 that leaves 202 filler bytes.
    for (size_t f = 0; f < k - 54; ++f)
        expected[i++] = static_cast<char> (0xff);
    expected[i++] = 0x00;
    for (auto b : digestInfo)
        expected[i++] = static_cast<char> (b);
    for (size_t h = 0; h < hash.getSize(); ++h)
        expected[i++] = hash[h];
    jassert (i == k);

    // Every byte is compared before deciding, so the time does not tell where they differ.
    juce::uint8 difference = 0;
    for (size_t b = 0; b < k; ++b)
        difference |= static_cast<juce::uint8> (encoded[b] ^ expected[b]);
    return difference == 0;
}

// File, digest and size come from the platform's own object; version and notes are shared by the
// whole entry. Missing properties read as empty or 0, which isComplete then turns down.
ManifestEntry readManifestEntry (const juce::String& platformKey, const juce::var& entry)
{
    ManifestEntry result;
    const auto platform = entry.getProperty (juce::Identifier (platformKey), {});
    result.file = platform.getProperty ("file", {}).toString();
    // downloadFile compares this text exactly with the digest it computes, so the case is settled
    // here.
    result.sha256 = platform.getProperty ("sha256", {}).toString().toLowerCase();
    result.version = entry.getProperty ("version", {}).toString();
    result.notes = entry.getProperty ("notes", {}).toString().substring (0, maxNotesLength);
    result.size = toInt64 (platform.getProperty ("size", {}));
    return result;
}

Manifest readManifest (const juce::var& payload)
{
    Manifest manifest;
    if (!payload.isObject() || !payload.getProperty ("type", {}).isString() ||
        payload.getProperty ("type", {}).toString() != "qm-manifest")
        return {};

    const auto products = payload.getProperty ("products", {});
    if (auto* object = products.getDynamicObject(); object != nullptr && !products.isArray())
    {
        for (auto& property : object->getProperties())
        {
            const auto id = property.name.toString();
            // The version is recorded even when the entry is incomplete, so a product can have a
            // known version and no download.
            manifest.versions.set (id, property.value.getProperty ("version", {}).toString());
            const auto entry = readManifestEntry ("win", property.value);
            if (entry.isComplete())
                manifest.entries[id] = entry;
        }
    }

    // These two sit beside "products" in the payload but share its map, so a complete one replaces
    // a product listed under the same id.
    for (auto id : {"harbor", "installer"})
    {
        const auto entry = readManifestEntry ("win", payload.getProperty (id, {}));
        if (entry.isComplete())
            manifest.entries[id] = entry;
    }

    manifest.published = toInt64 (payload.getProperty ("published", {}));
    manifest.valid = true;
    return manifest;
}

Manifest checkManifest (const juce::String& text, const juce::String& modulusHex)
{
    if (!qm::isValidUtf8 (text))
        return {};
    // The form is prefix, payload and signature joined by dots, the last two in Base64. The Base64
    // alphabet has no dot, so a well-formed text gives exactly three parts.
    juce::StringArray parts;
    parts.addTokens (text.trim(), ".", {});
    if (parts.size() != 3 || parts[0] != textPrefix)
        return {};

    juce::MemoryBlock payload, signature;
    if (!base64ToBytes (parts[1], payload) || !base64ToBytes (parts[2], signature))
        return {};

    // The signature covers the prefix, a line feed and the decoded payload bytes, not the Base64
    // text. The 4 is the length of textPrefix and must change with it.
    juce::MemoryBlock message;
    message.append (textPrefix, 4);
    message.append ("\n", 1);
    message.append (payload.getData(), payload.getSize());
    if (!verifyRsaSha256 (message, signature, modulusHex))
        return {};

    // Text that is not JSON parses to a void value, which readManifest answers with an empty,
    // invalid manifest.
    return readManifest (parseJson (
        juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), static_cast<int> (payload.getSize()))));
}

Manifest checkManifest (const juce::String& text)
{
    return checkManifest (text, builtInModulusHex());
}

Result acceptManifestReply (int status, const juce::String& text)
{
    return acceptManifestReply (status, text, builtInModulusHex());
}

Result acceptManifestReply (int status, const juce::String& text, const juce::String& modulusHex)
{
    if (status <= 0)
        return {false, unreachableText()};
    // Success without a new list: the caller sees ok while currentManifest stays as it was,
    // possibly still empty.
    if (status == 404 || status == 503)
        return {true, {}};

    // Other statuses are not told apart: an error page simply fails the check and is reported as
    // refused.
    const auto manifest = checkManifest (text, modulusHex);
    if (!manifest.valid)
        return {false, manifestRefusedText()};
    setCurrentManifest (manifest);
    return {true, {}};
}

Result fetchManifest()
{
    auto response = openGet (serverBase() + "/v1/downloads/manifest.qmm", 15000);
    juce::String text;
    if (response.stream != nullptr && !readTextLimited (*response.stream, maxManifestBytes, text))
        text = {}; // an oversized reply is no manifest
    // Asked after the read, because time can also run out in the middle of the body. Status 0 then
    // makes a partial reply count as unreachable instead of refused.
    const auto answered = response.stream != nullptr && !response.timedOut();
    return acceptManifestReply (answered ? response.status : 0, text);
}
} // namespace qmh
