#include "platform/Digest.h"
#include "support/TestEnvironment.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::MemoryBlock noise (size_t numBytes)
{
    juce::MemoryBlock block (numBytes);
    juce::Random random (0x5eed);
    for (size_t i = 0; i < numBytes; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = static_cast<juce::uint8> (random.nextInt (256));
    return block;
}
} // namespace

// Sizes around the edges that matter: nothing, less than one 64-byte block, more than one read
// of the file helper (1 MiB), and an installer-sized file.
TEST (PlatformDigest, GivesTheSameHexAsJuceForFilesAndMemory)
{
    const auto folder = qm::test::testHome().getChildFile ("digest");
    folder.createDirectory();
    for (const size_t size : { size_t { 0 }, size_t { 1 }, size_t { (1 << 20) + 1 }, size_t { 64 } << 20 })
    {
        SCOPED_TRACE (juce::String (static_cast<juce::int64> (size)) + " bytes");
        const auto data = noise (size);
        const auto expected = juce::SHA256 (data.getData(), data.getSize()).toHexString().toLowerCase();
        ASSERT_EQ (expected.length(), 64);

        const auto file = folder.getChildFile ("data.bin");
        // replaceWithData deletes the file for no data; an empty file is made on its own.
        ASSERT_TRUE (size == 0 ? file.deleteFile() && file.create().wasOk()
                               : file.replaceWithData (data.getData(), data.getSize()));
        EXPECT_EQ (qm::platform::sha256HexOfFile (file), expected);
        EXPECT_EQ (qm::platform::sha256Hex (data.getData(), data.getSize()), expected);

        // In uneven pieces, as a download arrives.
        qm::platform::Sha256 pieces;
        const auto* bytes = static_cast<const char*> (data.getData());
        for (size_t start = 0, piece = 1; start < size; start += piece, piece = piece * 3 + 7)
            pieces.add (bytes + start, std::min (piece, size - start));
        EXPECT_EQ (pieces.finishHex(), expected);
    }
    // The digest of nothing, written out: a check on both libraries at once.
    EXPECT_EQ (qm::platform::sha256Hex (nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST (PlatformDigest, IsEmptyForAFileThatCannotBeRead)
{
    const auto folder = qm::test::testHome().getChildFile ("digest-unreadable");
    folder.createDirectory();
    EXPECT_EQ (qm::platform::sha256HexOfFile (folder.getChildFile ("missing.bin")), "");
    EXPECT_EQ (qm::platform::sha256HexOfFile (folder), "");
}
