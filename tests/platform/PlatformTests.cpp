/*
 * Checks the Linux side of the platform layer against the real system: folders, starting programs,
 * the trash and login items. Most effects are read back from disk, under a home folder made for
 * the tests. Programs are started for real, as small shell scripts that write down what they
 * received, and since they run on their own the tests wait for their output file. Tests share that
 * home, so those that leave something in the way remove it again.
 */
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/LoginItem.h"
#include "platform/MachineName.h"
#include "platform/Trash.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qm;

namespace
{
juce::File home() { return test::testHome(); }

// Polls up to 200 times with 25 ms between, about 5 seconds in all. It returns once the file
// exists, which can be before its content is complete; callers therefore sleep a little before
// reading.
bool waitForFile (const juce::File& file)
{
    for (int i = 0; i < 200 && ! file.existsAsFile(); ++i)
        juce::Thread::sleep (25);
    return file.existsAsFile();
}

// Written without a byte-order mark and with plain "\n", as the system needs "#!" to be the very
// first bytes and a "\r" would become part of the interpreter's name.
juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    auto script = folder.getChildFile (name);
    script.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
    script.setExecutePermission (true);
    return script;
}
} // namespace

TEST (PlatformFolders, AllLieUnderTheUsersHome)
{
    EXPECT_EQ (platform::applicationDataFolder(), home().getChildFile (".config"));
    EXPECT_EQ (platform::documentsFolder(), home().getChildFile ("Documents"));
    EXPECT_EQ (platform::vst3Folder(), home().getChildFile (".vst3"));
    EXPECT_EQ (platform::temporaryFolder(), home().getChildFile ("tmp"));
    EXPECT_EQ (platform::vst3BinaryFolderName(), "x86_64-linux");
    EXPECT_EQ (platform::programFileName ("QM Harbor"), "QM Harbor");
    EXPECT_TRUE (platform::currentProgramFile().getFileName().startsWith ("qm_platform_tests"));
    // The code under test is linked into the test program itself, so module and program are the
    // same file. In a plugin they would differ.
    EXPECT_EQ (platform::currentModuleFile(), platform::currentProgramFile());
}

TEST (PlatformFolders, ProgramFilesCanBePointedIntoTheTestHome)
{
    EXPECT_EQ (platform::programFilesFolder(), juce::File ("/opt"));
    {
        platform::ScopedProgramFilesFolder scoped (home().getChildFile ("Program Files"));
        EXPECT_EQ (platform::programFilesFolder(), home().getChildFile ("Program Files"));
    }
    EXPECT_EQ (platform::programFilesFolder(), juce::File ("/opt"));
}

TEST (PlatformLauncher, StartsAProgramWithItsArgumentsVerbatimAndNoShell)
{
    const auto folder = test::freshFolder ("launch");
    const auto marker = folder.getChildFile ("marker.txt");
    const auto script = writeScript (folder, "installer with space",
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + marker.getFullPathName() + "\"\n");

    // A shell would split the second argument at the semicolon and expand the third. Each has to
    // arrive as one unchanged line.
    const juce::StringArray arguments { "plain", "two words; touch injected", "$HOME" };
    ASSERT_TRUE (platform::systemLauncher().startProgram (script, arguments));
    ASSERT_TRUE (waitForFile (marker));
    juce::Thread::sleep (50);

    juce::StringArray lines;
    marker.readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_EQ (lines, arguments);
    EXPECT_FALSE (folder.getChildFile ("injected").exists());
}

TEST (PlatformLauncher, ReportsWhatCannotBeStarted)
{
    const auto folder = test::freshFolder ("launch-fail");
    const auto plainFile = folder.getChildFile ("not-a-program");
    plainFile.replaceWithText ("just text");
    const auto notAProgram = folder.getChildFile ("looks-like-a-program");
    // Has the first bytes of a Linux program and the execute permission, so it looks right until
    // the system tries to run it. The literal is split because "E" would otherwise be read as part
    // of the hex escape.
    notAProgram.replaceWithText ("\x7f" "ELF but not really");
    notAProgram.setExecutePermission (true);

    auto& launcher = platform::systemLauncher();
    EXPECT_FALSE (launcher.startProgram (folder.getChildFile ("missing"), {}));
    EXPECT_FALSE (launcher.startProgram (folder, {}));
    EXPECT_FALSE (launcher.startProgram (plainFile, {}));
    EXPECT_FALSE (launcher.startProgram (notAProgram, {}));
    EXPECT_FALSE (launcher.openDocument ({}));
}

TEST (PlatformLauncher, OpensDocumentsThroughTheDesktopOpenerAsOneArgument)
{
    // A stand-in opener found first on PATH records what it was given.
    const auto folder = test::freshFolder ("opener");
    const auto record = folder.getChildFile ("opened.txt");
    // Writes the number of arguments and the first one, so "1|" followed by the address proves
    // that it was not split at "&" or expanded at "$(id)".
    writeScript (folder, "xdg-open", "printf '%s|%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + "\"\n");

    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    // The result is kept and checked later, so that PATH is restored before an assertion can leave
    // the test.
    const bool opened = platform::systemLauncher().openDocument ("https://example.invalid/harbor?a=1&b=$(id)");
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (opened);
    ASSERT_TRUE (waitForFile (record));
    juce::Thread::sleep (50);
    EXPECT_EQ (record.loadFileAsString().trim(), "1|https://example.invalid/harbor?a=1&b=$(id)");
}

TEST (PlatformLauncher, ARecorderReplacesTheSystemLauncherWhileItLives)
{
    platform::RecordingLauncher recorder;
    {
        platform::ScopedLauncher scoped (recorder);
        EXPECT_TRUE (platform::launcher().openDocument ("https://www.example.invalid/"));
        EXPECT_TRUE (platform::launcher().startProgram (juce::File ("/nowhere/app"), { "--x" }));
    }
    // Compares addresses: the system launcher itself is back once the scope has ended. The
    // recorder outlives the scope, so its calls can still be read.
    EXPECT_EQ (&platform::launcher(), &platform::systemLauncher());
    ASSERT_EQ (recorder.calls.size(), 2u);
    EXPECT_EQ (recorder.calls[0].kind, "document");
    EXPECT_EQ (recorder.calls[1].kind, "program");
    EXPECT_EQ (recorder.calls[1].arguments, juce::StringArray ({ "--x" }));
}

TEST (PlatformTrash, TrashedFilesCanBeRestoredFromTheirInfoFile)
{
    const auto folder = test::freshFolder ("trash me");
    const auto first = folder.getChildFile ("Bass 2.qmpreset");
    first.replaceWithText ("one");
    ASSERT_TRUE (platform::moveToTrash (first));
    EXPECT_FALSE (first.exists());

    const auto trash = home().getChildFile (".local/share/Trash");
    EXPECT_EQ (platform::trashFolder(), trash);
    EXPECT_EQ (trash.getChildFile ("files/Bass 2.qmpreset").loadFileAsString(), "one");

    const auto info = trash.getChildFile ("info/Bass 2.qmpreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\n"));
    // Spaces in the path are percent-encoded while the slashes stay, as the trash format asks.
    // File managers use this line to put the file back.
    EXPECT_TRUE (info.contains ("Path=" + folder.getFullPathName().replace (" ", "%20") + "/Bass%202.qmpreset\n"));
    // Compares up to the "T" before the time of day, since the exact second is not known here.
    EXPECT_TRUE (info.contains ("DeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT")));

    // A second file of the same name gets a free name of its own; nothing is overwritten.
    first.replaceWithText ("two");
    ASSERT_TRUE (platform::moveToTrash (first));
    EXPECT_EQ (trash.getChildFile ("files/Bass 2.qmpreset").loadFileAsString(), "one");
    // The number goes before the extension and starts at 2: "Bass 2" is taken, so the next is
    // "Bass 2.2". The info file must use the same new name, as the two are matched by it.
    EXPECT_EQ (trash.getChildFile ("files/Bass 2.2.qmpreset").loadFileAsString(), "two");
    EXPECT_TRUE (trash.getChildFile ("info/Bass 2.2.qmpreset.trashinfo").existsAsFile());

    // A file that is already absent counts as trashed.
    EXPECT_TRUE (platform::moveToTrash (folder.getChildFile ("never existed")));
}

TEST (PlatformTrash, FailsCleanlyWhenTheTrashCannotBeMade)
{
    // A regular file where the trash folder should be.
    const auto trash = home().getChildFile (".local/share/Trash");
    // Earlier tests may have made a real trash folder here. The next line creates the parent for
    // when this test runs alone.
    trash.deleteRecursively();
    trash.getParentDirectory().createDirectory();
    trash.replaceWithText ("in the way");

    const auto victim = test::freshFolder ("kept").getChildFile ("keep.txt");
    victim.replaceWithText ("data");
    EXPECT_FALSE (platform::moveToTrash (victim));
    EXPECT_EQ (victim.loadFileAsString(), "data");
    // Clears the way, so that later tests can make the folder.
    trash.deleteFile();
}

TEST (PlatformLoginItem, IsWrittenReadBackAndRemoved)
{
    // The second path gathers the characters with a meaning in a desktop entry: quote, dollar,
    // percent, backtick and backslash.
    const juce::StringArray programs { "/opt/Quillmere/QM Harbor/QM Harbor",
                                       "/home/a \"quoted\" $dir/100% `x`\\y/QM Harbor" };
    for (auto& path : programs)
    {
        SCOPED_TRACE (path.toStdString());
        const auto command = platform::loginCommandFor (juce::File (path));
        // The command holds the raw path in quotes, with nothing escaped. Escapes are added when
        // the entry is written and undone when it is read, so the command must come back
        // identical.
        EXPECT_EQ (command, "\"" + path + "\" --background");

        ASSERT_TRUE (platform::writeLoginItem ("QM Harbor", command));
        const auto file = home().getChildFile (".config/autostart/QM Harbor.desktop");
        EXPECT_EQ (platform::loginItemFile ("QM Harbor"), file);
        EXPECT_TRUE (platform::loginItemExists ("QM Harbor"));
        EXPECT_TRUE (file.loadFileAsString().startsWith ("[Desktop Entry]\n"));
        EXPECT_EQ (platform::readLoginItem ("QM Harbor"), command);

        ASSERT_TRUE (platform::removeLoginItem ("QM Harbor"));
        EXPECT_FALSE (platform::loginItemExists ("QM Harbor"));
        EXPECT_EQ (platform::readLoginItem ("QM Harbor"), juce::String());
    }
    // Removing an item that is not there succeeds, so callers need not check first.
    EXPECT_TRUE (platform::removeLoginItem ("QM Harbor"));
}

TEST (PlatformLoginItem, ExecLineFollowsTheDesktopEntryEscapes)
{
    ASSERT_TRUE (platform::writeLoginItem ("QM Harbor", platform::loginCommandFor (juce::File ("/p/a$b 100%/QM Harbor"))));
    const auto text = platform::loginItemFile ("QM Harbor").loadFileAsString();
    // Two layers of escaping meet here. Inside quotes "$" needs a backslash, and the entry's
    // string format doubles that backslash, so the file holds two before "$". A "%" would start a
    // field code, so it is doubled as well.
    EXPECT_TRUE (text.contains ("\nExec=\"/p/a\\\\$b 100%%/QM Harbor\" --background\n")) << text;
    platform::removeLoginItem ("QM Harbor");
}

TEST (PlatformMachineName, IsNeverEmpty)
{
    EXPECT_TRUE (platform::machineName().isNotEmpty());
}
