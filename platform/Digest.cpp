/*
 * Computes SHA-256 incrementally, with one Hasher per platform behind the same isReady, add and
 * finish calls. Sha256 keeps a failed flag that is set by a bad start, a failed add or a completed
 * digest, and nothing clears it. The two free functions feed a Sha256 from memory or from a file
 * in blocks, and return an empty string on failure.
 */
#include "Digest.h"

#if JUCE_WINDOWS
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <memory>

namespace qm::platform
{
namespace
{
constexpr int digestBytes = 32;
constexpr int fileReadBytes = 1 << 20;

// A group size of 0 leaves out the spaces between bytes, so 32 bytes become exactly 64 digits.
juce::String toHex (const unsigned char (&digest)[digestBytes])
{
    return juce::String::toHexString (digest, digestBytes, 0).toLowerCase();
}
} // namespace

#if JUCE_WINDOWS
/** One running SHA-256 on a BCrypt hash object. */
class Sha256::Hasher
{
public:
    Hasher()
    {
        // The hash is created only from an opened provider; if either step fails, hash stays null,
        // which is what isReady tests.
        if (BCryptOpenAlgorithmProvider (&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
            algorithm = nullptr;
        else if (BCryptCreateHash (algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0)
            hash = nullptr;
    }

    ~Hasher()
    {
        // The hash goes before the provider it was created from.
        if (hash != nullptr)
            BCryptDestroyHash (hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider (algorithm, 0);
    }

    Hasher (const Hasher&) = delete;
    Hasher& operator= (const Hasher&) = delete;

    bool isReady() const { return hash != nullptr; }

    bool add (const void* data, size_t numBytes)
    {
        // BCryptHashData takes at most 4 GiB at a time.
        auto* bytes = static_cast<const unsigned char*> (data);
        while (numBytes > 0)
        {
            // ULONG has 32 bits, so a larger size would be cut by the cast. With 1 GiB steps, 2.5
            // GiB goes in as 1, 1 and 0.5 GiB.
            const auto n = static_cast<ULONG> (juce::jmin (numBytes, static_cast<size_t> (1u << 30)));
            if (BCryptHashData (hash, const_cast<PUCHAR> (bytes), n, 0) != 0)
                return false;
            bytes += n;
            numBytes -= n;
        }
        return true;
    }

    bool finish (unsigned char (&digest)[digestBytes])
    {
        return BCryptFinishHash (hash, digest, digestBytes, 0) == 0;
    }

private:
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};
#else
/** One running SHA-256 on an EVP digest context. */
class Sha256::Hasher
{
public:
    Hasher() : context (EVP_MD_CTX_new())
    {
        // Dropping the context after a failed start lets isReady cover both allocation and
        // initialisation.
        if (context != nullptr && EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
            context.reset();
    }

    bool isReady() const { return context != nullptr; }

    bool add (const void* data, size_t numBytes) { return EVP_DigestUpdate (context.get(), data, numBytes) == 1; }

    bool finish (unsigned char (&digest)[digestBytes])
    {
        unsigned int length = 0;
        return EVP_DigestFinal_ex (context.get(), digest, &length) == 1 && length == digestBytes;
    }

private:
    struct Free
    {
        void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context;
};
#endif

Sha256::Sha256() : hasher (std::make_unique<Hasher>())
{
    failed = !hasher->isReady();
}

Sha256::~Sha256() = default;

bool Sha256::add (const void* data, size_t numBytes)
{
    // The short circuit keeps a hasher that never became ready, or has already failed, from being
    // called with a null or broken handle.
    failed = failed || !hasher->add (data, numBytes);
    return !failed;
}

juce::String Sha256::finishHex()
{
    unsigned char digest[digestBytes];
    if (failed || !hasher->finish (digest))
        return {};
    // From here on add returns false and a second finishHex returns an empty string.
    failed = true; // a digest ends once
    return toHex (digest);
}

juce::String sha256Hex (const void* data, size_t numBytes)
{
    Sha256 digest;
    return digest.add (data, numBytes) ? digest.finishHex() : juce::String();
}

juce::String sha256HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    Sha256 digest;
    if (!in.openedOk())
        return {};

    juce::HeapBlock<char> buffer (fileReadBytes);
    for (;;)
    {
        const auto n = in.read (buffer.get(), fileReadBytes);
        if (n < 0 || in.getStatus().failed())
            return {};
        if (n == 0)
            break;
        if (!digest.add (buffer.get(), static_cast<size_t> (n)))
            return {};
    }
    // A read of 0 counts as the end only if the stream has reached the file's length, so a partial
    // read gives no digest. An empty file passes and gets the digest of zero bytes.
    return in.isExhausted() ? digest.finishHex() : juce::String();
}
} // namespace qm::platform
