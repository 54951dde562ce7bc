/*
 * Checks how files are read whole into memory: the result code for each kind of path, the size
 * limit, and the decoding of text. Tables of cases run through readRegularFile, which reports a
 * code and fills a block, and readUtf8TextFile, which gives an empty string when it fails. Each
 * test works in a fresh folder of its own, and the helpers write the exact bytes that a case
 * needs.
 */
#include "platform/FileRead.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::FileRead;

namespace
{
juce::MemoryBlock bytesOf (const char* text)
{
    return {text, std::strlen (text)};
}

// Replaces a file of the same name, so a loop can reuse one name. A failure is recorded but does
// not stop the test.
juce::File fileWith (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.getChildFile (name);
    // The framework deletes a file that it is asked to replace with nothing.
    EXPECT_TRUE (bytes.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                 : file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}
} // namespace

TEST (PlatformFileRead, RegularFilesAreReadWholeUpToTheLimit)
{
    const auto folder = test::freshFolder ("read");
    const auto file = fileWith (folder, "three", bytesOf ("abc"));
    struct Case
    {
        const char* label;
        juce::File file;
        juce::int64 limit;
        FileRead result;
        juce::MemoryBlock bytes;
    };
    // The limit is the largest size accepted: "abc" passes with 3 and is too large with 2, and an
    // empty file passes even with 0.
    const Case cases[] = {
        {"within the limit", file, 3, FileRead::ok, bytesOf ("abc")},
        {"one byte over the limit", file, 2, FileRead::tooLarge, {}},
        {"an empty file", fileWith (folder, "empty", {}), 0, FileRead::ok, {}},
        {"nothing there", folder.getChildFile ("absent"), 10, FileRead::missing, {}},
        {"inside a missing folder", folder.getChildFile ("absent/file"), 10, FileRead::missing, {}},
        {"no path at all", juce::File(), 10, FileRead::missing, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Starts with old content, so a read that fails has to empty the block and a good one has
        // to replace it, not append.
        juce::MemoryBlock bytes ("stale", 5);
        EXPECT_EQ (platform::readRegularFile (c.file, c.limit, bytes), c.result);
        // As text: the framework's own comparison hands a null pointer to memcmp for empty blocks.
        EXPECT_EQ (bytes.toString(), c.bytes.toString());
    }
    EXPECT_TRUE (platform::isRegularFile (file));
}

TEST (PlatformFileRead, AnythingButARegularFileReadsAsMissingAtOnce)
{
    const auto folder = test::freshFolder ("odd");
    for (const auto& kind : test::notRegularFiles())
    {
        SCOPED_TRACE (kind.label);
        // Keeps just the lowercase letters of the label, which gives a file name without spaces or
        // signs.
        const auto path =
            folder.getChildFile (juce::String (kind.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        ASSERT_TRUE (kind.make (path));

        juce::MemoryBlock bytes;
        EXPECT_FALSE (platform::isRegularFile (path));
        EXPECT_EQ (platform::readRegularFile (path, 1 << 20, bytes), FileRead::missing);
        EXPECT_EQ (bytes.getSize(), 0u);
        EXPECT_EQ (platform::readUtf8TextFile (path, 1 << 20), "");
    }
}

TEST (PlatformFileRead, FilesThatCannotBeOpenedAreUnreadableAndLeftAlone)
{
    const auto folder = test::freshFolder ("unreadable");
    const auto file = fileWith (folder, "settings", bytesOf ("keep me"));
    juce::MemoryBlock bytes;
    {
        platform::ScopedUnreadableFiles unreadable;
        EXPECT_EQ (platform::readRegularFile (file, 100, bytes), FileRead::unreadable);
        // An absent file is still reported as missing while opening fails, so callers can tell
        // "not there" from "there but unreadable".
        EXPECT_EQ (platform::readRegularFile (folder.getChildFile ("absent"), 100, bytes), FileRead::missing);
    }
#if defined(_WIN32)
    {
        // The lock lasts until the end of this block, so the read after it succeeds again.
        const auto lock = test::lockAgainstReading (file);
        ASSERT_NE (lock, nullptr);
        EXPECT_EQ (platform::readRegularFile (file, 100, bytes), FileRead::unreadable);
    }
#endif
    EXPECT_EQ (platform::readRegularFile (file, 100, bytes), FileRead::ok);
    EXPECT_EQ (bytes, bytesOf ("keep me"));
}

TEST (PlatformFileRead, TextIsUtf8AfterAnOptionalByteOrderMark)
{
    const auto folder = test::freshFolder ("text");
    struct Case
    {
        const char* label;
        const char* bytes;
        juce::String text;
    };
    // One bad byte rejects the whole text, with no partial result: "caf" followed by a lone 0xe9
    // gives "", while the pair 0xc3 0xa9 is a valid é. The three bytes of the mark are dropped
    // from the result.
    const Case cases[] = {
        {"plain text", "{\"a\": 1}", "{\"a\": 1}"},
        {"after a byte-order mark", "\xef\xbb\xbf{\"a\": 1}", "{\"a\": 1}"},
        {"non-ASCII text", "caf\xc3\xa9", juce::String::fromUTF8 ("caf\xc3\xa9")},
        {"a byte-order mark alone", "\xef\xbb\xbf", ""},
        {"a byte that is not UTF-8", "caf\xe9", ""},
        {"a lead byte at the very end", "abc\xc3", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (platform::readUtf8TextFile (fileWith (folder, "t", bytesOf (c.bytes)), 100), c.text);
    }
    EXPECT_EQ (platform::readUtf8TextFile (fileWith (folder, "t", bytesOf ("abcd")), 3), "") << "over the limit";
}
