/*
 * Checks that a file is replaced completely or not at all. The tests write through one small
 * helper, then read the target back and count what lies in its folder, so a leftover temporary
 * file shows up as a second entry. Failure is forced in two ways: writes that are made to fail
 * part-way, and targets where no file can exist.
 */
#include "platform/FileWrite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qm;
using platform::FileAccess;

namespace
{
// Includes folders and hidden files, so a temporary file is counted under whatever name it has.
// Links are listed but not followed.
juce::Array<juce::File> everythingIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
}

// The length comes from strlen, so the closing zero is not written.
juce::Result write (const juce::File& target, const char* text, FileAccess access = FileAccess::usual)
{
    return platform::replaceFileWithBytes (target, text, std::strlen (text), access);
}
} // namespace

TEST (PlatformFileWrite, ReplacesTheTargetWithExactlyTheBytesAndLeavesNothingBeside)
{
    const auto folder = test::freshFolder ("write");
    const auto target = folder.getChildFile ("notes.json");

    // The last text is one byte and follows one of 30, so a tail left from the old content would
    // show. The "\r\n" must come back unchanged.
    for (const char* text : {"first\r\n", "second, longer than the first\n", "x"})
    {
        ASSERT_TRUE (write (target, text).wasOk()) << text;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (target.loadFileAsData (bytes));
        EXPECT_EQ (bytes, juce::MemoryBlock (text, std::strlen (text)));
        EXPECT_EQ (everythingIn (folder).size(), 1) << "no temporary file is left beside the target";
    }
}

TEST (PlatformFileWrite, OwnerOnlyHoldsForANewFileAndForOneThatWasOpenBefore)
{
    const auto folder = test::freshFolder ("owner-only");
    const auto fresh = folder.getChildFile ("fresh.json");
    const auto open = folder.getChildFile ("open.json");
    ASSERT_TRUE (open.replaceWithText ("readable by all"));

    // The first target does not exist yet; the second already has ordinary permissions, which must
    // not carry over to the new content.
    for (const auto& target : {fresh, open})
    {
        ASSERT_TRUE (write (target, "{}", FileAccess::ownerOnly).wasOk());
        EXPECT_TRUE (test::isOwnerOnly (target, 0600)) << target.getFileName();
        EXPECT_EQ (target.loadFileAsString(), "{}");
    }
}

TEST (PlatformFileWrite, AFailedWriteNeverReplacesTheTarget)
{
    const auto folder = test::freshFolder ("failing");
    const auto target = folder.getChildFile ("keep.settings");
    ASSERT_TRUE (write (target, "the old text").wasOk());

    for (const auto access : {FileAccess::usual, FileAccess::ownerOnly})
    {
        // Lives for one pass, so writes work again afterwards. The message must name the target,
        // not the temporary file.
        const platform::ScopedFailingWrites failing;
        const auto result = write (target, "a new text that will not fit", access);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
    }
    EXPECT_EQ (target.loadFileAsString(), "the old text");
    EXPECT_EQ (everythingIn (folder).size(), 1) << "the partial temporary file is removed";
}

TEST (PlatformFileWrite, NothingIsWrittenWhereNoFileCanBe)
{
    const auto folder = test::freshFolder ("nowhere");
    const auto aFolder = folder.getChildFile ("a folder");
    ASSERT_TRUE (aFolder.createDirectory().wasOk());
    struct Case
    {
        const char* label;
        juce::File target;
    };
    const Case cases[] = {
        {"no path", juce::File()},
        {"a folder at the path", aFolder},
        {"a missing parent folder", folder.getChildFile ("missing/file.json")},
    };
    // Both access modes are tried on each target, since neither may create the missing parent or
    // replace the folder.
    for (const auto& c : cases)
        for (const auto access : {FileAccess::usual, FileAccess::ownerOnly})
            EXPECT_TRUE (write (c.target, "text", access).failed()) << c.label;

    EXPECT_TRUE (aFolder.isDirectory());
    EXPECT_EQ (everythingIn (folder).size(), 1) << "only the folder that was there";
}
