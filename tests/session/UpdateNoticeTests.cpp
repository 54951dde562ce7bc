/*
 * Writes update notices to the place where UpdateNotice looks and checks which version it offers,
 * then covers the parser on its own and the start of the companion app. The helpers build the JSON
 * as plain text, so that a test can also damage it on purpose. A reader keeps its last answer
 * together with the file's time and size, so tests either make a new reader or control both
 * values. The companion app test puts a recording launcher and a temporary program folder in place
 * and looks at the calls that arrive there.
 */
#include "SessionTestSupport.h"

#include <platform/Folders.h>
#include <platform/Launcher.h>
#include <plugin/session/UpdateNotice.h>

namespace qm::test
{
namespace
{
    using UpdateNoticeTest = SessionTest;

    // The products text goes between the braces as it is, so a caller can pass several entries
    // joined by commas or something that is not a valid entry. The default type is the one the
    // reader accepts.
    juce::String notice (const juce::String& products, const juce::String& type = "qm-updates")
    {
        return "{\r\n  \"type\": \"" + type + "\",\r\n  \"products\": {" + products + "}\r\n}\r\n";
    }

    // The arguments are not escaped, so a quote or backslash in one of them would change the
    // structure of the JSON.
    juce::String entry (const juce::String& key, const juce::String& name, const juce::String& version)
    {
        return "\"" + key + "\": {\"name\": \"" + name + "\", \"version\": \"" + version + "\"}";
    }

    /** The text with the first occurrence of marker replaced by raw bytes, which need not be UTF-8. */
    juce::String withBytes (const juce::String& text, const char* marker, const char* bytes)
    {
        // Works on the UTF-8 bytes, because a lone byte such as 0x80 cannot be put in as a
        // character. The marker must occur in the text: otherwise find returns npos and replace
        // throws.
        auto raw = text.toStdString();
        raw.replace (raw.find (marker), std::strlen (marker), bytes);
        return juce::String::fromUTF8 (raw.data(), (int)raw.size());
    }

    void writeNotice (const juce::String& text)
    {
        auto file = UpdateNotice::noticeFile();
        file.getParentDirectory().createDirectory();
        // No UTF-16, no byte-order mark and line ends left as they are, so the file holds the
        // text's own bytes and its size follows from the text alone. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }
} // namespace

TEST_F (UpdateNoticeTest, OffersOnlyANewerVersionOfItsOwnProductFromAWellFormedFile)
{
    // Trailing spaces are valid JSON, so the case that uses them differs from a good notice in its
    // length alone.
    const juce::String padding = juce::String::repeatedString (" ", 70000);
    struct Case
    {
        const char* label;
        juce::String text;
        juce::String offered;
    };
    // All cases run against the installed version 1.0.1. Parts compare as numbers, so 1.0.10 is
    // newer although it sorts close to 1.0.1 as text. With several qualifying entries position
    // decides, not height: 1.2.0 followed by 1.1.0 offers 1.1.0. A version may have 16 characters,
    // as "1.0." plus twelve digits has, but not 17.
    const Case cases[] = {
        {"natural comparison", notice (entry ("qm11", "QM-11", "1.0.10")), "1.0.10"},
        {"the same version", notice (entry ("qm11", "QM-11", "1.0.1")), ""},
        {"an older version", notice (entry ("qm11", "QM-11", "1.0.0")), ""},
        {"another product", notice (entry ("qm33", "QM-33", "9.0.0")), ""},
        {"the name in another case", notice (entry ("qm11", "qm-11", "9.0.0")), ""},
        {"keys are not interpreted", notice (entry ("anything", "QM-11", "1.2.0")), "1.2.0"},
        {"the last qualifying entry wins", notice (entry ("a", "QM-11", "1.2.0") + "," + entry ("b", "QM-11", "1.1.0")),
         "1.1.0"},
        {"a pre-release is skipped, the rest counts",
         notice (entry ("a", "QM-11", "1.1.0-beta") + "," + entry ("b", "QM-11", "1.0.5")), "1.0.5"},
        {"17 characters", notice (entry ("a", "QM-11", "1.0.1000000000000")), ""},
        {"16 characters", notice (entry ("a", "QM-11", "1.0.100000000000")), "1.0.100000000000"},
        {"an empty version", notice (entry ("a", "QM-11", "")), ""},
        {"a number as version", notice ("\"a\": {\"name\": \"QM-11\", \"version\": 2}"), "2"},
        {"entry that is not an object", notice ("\"a\": \"QM-11 2.0\""), ""},
        {"wrong type", notice (entry ("a", "QM-11", "2.0"), "qm-update"), ""},
        {"type in another case", notice (entry ("a", "QM-11", "2.0"), "QM-UPDATES"), ""},
        {"products as an array",
         "{\"type\": \"qm-updates\", \"products\": [{\"name\": \"QM-11\", \"version\": \"2.0\"}]}", ""},
        {"root is an array", "[\"qm-updates\"]", ""},
        {"not JSON", "type=qm-updates", ""},
        {"truncated", notice (entry ("a", "QM-11", "2.0")).substring (0, 40), ""},
        {"nested far too deeply",
         "{\"type\": \"qm-updates\", \"products\": " + juce::String::repeatedString ("[", 60000), ""},
        {"70000 bytes", notice (entry ("a", "QM-11", "2.0")) + padding, ""},
        {"control bytes", "\x01\x02\x03\x7f", ""},
        {"a byte that is not UTF-8 in another entry",
         withBytes (notice (entry ("b", "QM", "1.0") + "," + entry ("a", "QM-11", "2.0")), "\"QM\"", "\"QM\x80\""), ""},
        {"a lead byte at the very end", withBytes (notice (entry ("a", "QM-11", "2.0")) + "@", "@", "\xff"), ""},
        {"after a UTF-8 byte-order mark", juce::String::charToString (0xfeff) + notice (entry ("a", "QM-11", "1.0.3")),
         "1.0.3"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeNotice (c.text);
        // A new reader for each case, since one that was kept could answer from the previous file
        // if time and size happened to match.
        UpdateNotice reader ("QM-11", "1.0.1");
        EXPECT_EQ (reader.checkForUpdate(), c.offered);
    }

    // Empty and missing files offer nothing.
    writeNotice ({});
    EXPECT_EQ (UpdateNotice ("QM-11", "1.0.1").checkForUpdate(), "");
    UpdateNotice::noticeFile().deleteFile();
    EXPECT_EQ (UpdateNotice ("QM-11", "1.0.1").checkForUpdate(), "");
    for (const auto& kind : notRegularFiles())
    {
        SCOPED_TRACE (kind.label);
        // The previous kind may have left a folder at this path, which a plain deleteFile would
        // not remove once it has contents.
        UpdateNotice::noticeFile().deleteRecursively();
        ASSERT_TRUE (kind.make (UpdateNotice::noticeFile()));
        EXPECT_EQ (UpdateNotice ("QM-11", "1.0.1").checkForUpdate(), "");
    }
}

TEST_F (UpdateNoticeTest, ReadsTheFileAgainOnlyWhenItsTimeOrSizeChanged)
{
    const auto file = UpdateNotice::noticeFile();
    writeNotice (notice (entry ("a", "QM-11", "1.0.7")));
    // A fixed time set after each write hides the time of the write itself, so the test decides
    // whether the file looks changed.
    const auto stamp = juce::Time (2026, 0, 10, 12, 0, 0);
    ASSERT_TRUE (file.setLastModificationTime (stamp));

    UpdateNotice reader ("QM-11", "1.0.1");
    EXPECT_EQ (reader.checkForUpdate(), "1.0.7");

    // Same size and the same time: the stored answer stands without reading.
    writeNotice (notice (entry ("a", "QM-11", "1.0.8")));
    // 1.0.7 and 1.0.8 are equally long, so with the time set back nothing but the content differs,
    // and the old answer must stay.
    ASSERT_TRUE (file.setLastModificationTime (stamp));
    EXPECT_EQ (reader.checkForUpdate(), "1.0.7");

    // Only the time moves here; the content has been 1.0.8 since the write before.
    ASSERT_TRUE (file.setLastModificationTime (stamp + juce::RelativeTime::seconds (5)));
    EXPECT_EQ (reader.checkForUpdate(), "1.0.8");

    writeNotice (notice (entry ("a", "QM-11", "1.0.10")));
    // The time equals that of the last read, so the one extra character of 1.0.10 is the only sign
    // of a change.
    ASSERT_TRUE (file.setLastModificationTime (stamp + juce::RelativeTime::seconds (5)));
    EXPECT_EQ (reader.checkForUpdate(), "1.0.10") << "a new size is read at once";

    file.deleteFile();
    EXPECT_EQ (reader.checkForUpdate(), "") << "a file that disappears clears the offer";
}

TEST_F (UpdateNoticeTest, ParserKeepsEntriesInFileOrderWithTheirKeys)
{
    // The key qm33 stands before qm11 in the text, so a parser that sorted by key would return
    // them the other way round.
    const auto entries = parseUpdatesFile (notice (entry ("qm33", "QM-33", "1.0.2") + "," +
                                                   entry ("qm11", "QM-11", "1.0.3") + ",\"x\": {\"version\": \"1\"}"));
    ASSERT_EQ (entries.size(), 2u) << "an entry without a name is skipped";
    EXPECT_EQ (entries[0].key, "qm33");
    EXPECT_EQ (entries[0].name, "QM-33");
    EXPECT_EQ (entries[1].version, "1.0.3");
}

TEST_F (UpdateNoticeTest, CompanionAppStartsWhenInstalledElseItsPageOpens)
{
    const auto programFiles = freshFolder ("program-files");
    const platform::ScopedProgramFilesFolder programFilesSeam (programFiles);
    // Must be declared before the scoped launcher that refers to it, so that it is destroyed after
    // it.
    platform::RecordingLauncher recorder;
    const platform::ScopedLauncher launcherSeam (recorder);

    openCompanionApp();
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].kind, "document");
    EXPECT_TRUE (recorder.calls[0].target.startsWith ("https://"));
    EXPECT_TRUE (recorder.calls[0].target.endsWith ("/harbor"));
    // A base address ending in a slash joined to a path starting with one would show up as a
    // double slash here.
    EXPECT_FALSE (recorder.calls[0].target.contains ("//harbor"));

    const auto program =
        programFiles.getChildFile ("Quillmere/QM Harbor").getChildFile (platform::programFileName ("QM Harbor"));
    program.getParentDirectory().createDirectory();
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"));
    recorder.calls.clear();
    openCompanionApp();
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].kind, "default");
    EXPECT_EQ (recorder.calls[0].target, program.getFullPathName());
    EXPECT_TRUE (recorder.calls[0].arguments.isEmpty());

    // A program that does not start falls back to the page.
    recorder.result = false;
    recorder.calls.clear();
    openCompanionApp();
    // Two calls: the attempt to start the program, then the page. The page call gets the same
    // false result and is not repeated.
    ASSERT_EQ (recorder.calls.size(), 2u);
    EXPECT_EQ (recorder.calls[1].kind, "document");
    EXPECT_EQ (recorder.calls[1].target, companionAppPage());

    // A folder with the program's name is not the program.
    program.deleteFile();
    program.createDirectory();
    // Starts succeed again, so a page call can no longer come from a failed start. The single
    // recorded call shows that the folder was not even tried.
    recorder.result = true;
    recorder.calls.clear();
    openCompanionApp();
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].kind, "document");
}
} // namespace qm::test
