// The Windows branch of the platform layer, for real under Wine: known folders, the recycle bin,
// the Run key, owner-only files and programs started with their arguments verbatim.
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/LoginItem.h"
#include "platform/MachineName.h"
#include "platform/OwnerOnly.h"
#include "platform/Trash.h"
#include "support/Environment.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qm;

namespace
{
juce::File home() { return test::testHome(); }

// Lifts the test's redirection of the user's folders for as long as it lives.
class ScopedSystemUserFolders
{
public:
    // The initialiser runs before the body, so the value is saved before the variable is removed.
    ScopedSystemUserFolders() : saved (juce::SystemStats::getEnvironmentVariable ("QM_USER_FOLDERS", {}))
    {
        test::unsetEnvironmentVariable ("QM_USER_FOLDERS");
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so later
    // tests in the process are redirected again.
    ~ScopedSystemUserFolders() { test::setEnvironmentVariable ("QM_USER_FOLDERS", saved.toStdString()); }

private:
    juce::String saved;
};

// The arguments the probe program wrote, or nothing when it never wrote them.
std::optional<juce::StringArray> argumentsReceived (const juce::File& record)
{
    // The program runs on its own after the launch, so its record is polled for up to 400 times 25
    // ms, 10 seconds.
    for (int i = 0; i < 400 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (25);
    juce::MemoryBlock bytes;
    // Keeps a program that never wrote its record apart from one that ran and received no
    // arguments, which gives an empty list.
    if (! record.loadFileAsData (bytes))
        return std::nullopt;
    juce::StringArray arguments;
    const auto* data = static_cast<const char*> (bytes.getData());
    // Each argument ends with a zero byte, the one character an argument cannot contain, so
    // spaces, quotes and empty arguments survive. For the bytes x 0 0, the zero at index 1 yields
    // "x" and moves start to 2, and the zero at index 2 yields an empty string. Bytes after the
    // last zero are not reported.
    for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
        if (data[i] == 0)
        {
            arguments.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
            start = i + 1;
        }
    return arguments;
}
} // namespace

TEST (WindowsFolders, KnownFoldersComeFromTheShellInsideThePrefix)
{
    // Must stay alive for the whole test. This test and the next expect different folders, so when
    // both run in one process the folder functions have to read the variable on each call and not
    // keep an earlier answer.
    const ScopedSystemUserFolders systemFolders;
    const auto profiles = juce::File ("C:\\users");
    EXPECT_TRUE (platform::applicationDataFolder().isAChildOf (profiles)) << platform::applicationDataFolder().getFullPathName();
    EXPECT_TRUE (platform::applicationDataFolder().getFullPathName().endsWithIgnoreCase ("\\AppData\\Roaming"));
    EXPECT_TRUE (platform::documentsFolder().isAChildOf (profiles)) << platform::documentsFolder().getFullPathName();
    EXPECT_TRUE (platform::documentsFolder().isDirectory());
    // This is the folder a 64-bit process gets; a 32-bit one on 64-bit Windows is given the (x86)
    // folder.
    EXPECT_EQ (platform::programFilesFolder().getFullPathName(), "C:\\Program Files");
    EXPECT_EQ (platform::vst3Folder().getFullPathName(), "C:\\Program Files\\Common Files\\VST3");
    EXPECT_TRUE (platform::temporaryFolder().isDirectory());
}

TEST (WindowsFolders, TheUsersFoldersFollowTheTestsRedirection)
{
    EXPECT_EQ (platform::applicationDataFolder(), home().getChildFile ("AppData/Roaming"));
    EXPECT_EQ (platform::documentsFolder(), home().getChildFile ("Documents"));
    EXPECT_EQ (platform::vst3Folder(), home().getChildFile ("Common Files/VST3"));
    EXPECT_EQ (platform::temporaryFolder(), home().getChildFile ("AppData/Local/Temp"));
    // The redirected home has a non-ASCII name, so the comparisons above also cover paths that a
    // conversion to the ANSI code page could damage.
    EXPECT_TRUE (home().getFileName().contains (juce::CharPointer_UTF8 ("Zo\xc3\xab")));
    {
        platform::ScopedProgramFilesFolder scoped (home().getChildFile ("Program Files"));
        EXPECT_EQ (platform::programFilesFolder(), home().getChildFile ("Program Files"));
    }

    EXPECT_EQ (platform::vst3BinaryFolderName(), "x86_64-win");
    EXPECT_EQ (platform::programFileName ("QM Harbor"), "QM Harbor.exe");
    EXPECT_EQ (platform::currentProgramFile().getFileName(), "qm_platform_tests.exe");
    EXPECT_EQ (platform::currentModuleFile(), platform::currentProgramFile());
}

TEST (WindowsLauncher, CommandLinesQuoteByTheWindowsRules)
{
    // Quotes are added just for an empty argument or one with a space, tab or quote. Backslashes
    // are doubled only in front of a quote, including the closing one: the single backslash ending
    // the Program Files path becomes two, or it would escape the closing quote and swallow the
    // next argument. Two backslashes and a quote become five and the quote: two doubled, plus one
    // for the quote itself. Shell characters alone cause no quoting.
    const struct
    {
        const char* argument;
        const char* quoted;
    } cases[] = {
        { "plain", "plain" },
        { "", "\"\"" },
        { "two words", "\"two words\"" },
        { "tab\there", "\"tab\there\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "C:\\Program Files\\", "\"C:\\Program Files\\\\\"" },
        { "a\\\\\"b", "\"a\\\\\\\\\\\"b\"" },
        { "no\\quote\\needed", "no\\quote\\needed" },
        { "a&b|c>d^e", "a&b|c>d^e" },
        { "%PATH%", "%PATH%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::quoteWindowsArgument (c.argument), c.quoted) << c.argument;

    // The program path follows the same rule as the arguments: it has a space and is quoted, x
    // stays bare, and "y z" is quoted.
    EXPECT_EQ (platform::windowsCommandLine ("C:\\A B\\setup.exe", { "x", "y z" }), "\"C:\\A B\\setup.exe\" x \"y z\"");
}

TEST (WindowsLauncher, StartsAProgramThatReceivesItsArgumentsVerbatim)
{
    const auto folder = test::freshFolder ("launch with space");
    // Spaces in both the folder and the file name make the launch depend on the program path being
    // quoted too.
    const auto program = folder.getChildFile ("QM-11 setup.exe");
    ASSERT_TRUE (juce::File (QM_TEST_PROBE).copyFileTo (program));
    const auto record = folder.getChildFile ("arguments.bin");

    // No shell sees the line: & | > % stay literal and nothing is expanded or redirected.
    const juce::StringArray arguments { "plain", "two words", "say \"hi\"", "a & b | c > out.txt", "%PATH%",
                                        "trailing\\", "back\\\\\"slash", "", juce::CharPointer_UTF8 ("Zo\xc3\xab") };
    // The probe takes the record's path as its first argument and writes down the rest, which is
    // why the comparison below leaves that path out.
    juce::StringArray line { record.getFullPathName() };
    line.addArray (arguments);
    ASSERT_TRUE (platform::systemLauncher().startProgram (program, line));

    const auto received = argumentsReceived (record);
    ASSERT_TRUE (received.has_value());
    // Compares the count as well as the texts, so a lost empty argument or one split at a space
    // fails here.
    EXPECT_EQ (*received, arguments);
    EXPECT_FALSE (folder.getChildFile ("out.txt").exists());
}

TEST (WindowsLauncher, ReportsWhatCannotBeStarted)
{
    const auto folder = test::freshFolder ("launch-fail");
    const auto notAProgram = folder.getChildFile ("setup.exe");
    // The two letters that open a Windows executable are there but no valid header follows, so
    // checking that the file exists and how it begins would not be enough to report the failure.
    notAProgram.replaceWithText ("MZ but not really");

    auto& launcher = platform::systemLauncher();
    EXPECT_FALSE (launcher.startProgram (folder.getChildFile ("missing.exe"), {}));
    // The folder does exist, so existence alone must not count as something that can be started.
    EXPECT_FALSE (launcher.startProgram (folder, {}));
    EXPECT_FALSE (launcher.startProgram (notAProgram, {}));
    EXPECT_FALSE (launcher.startNamedProgram ("..\\elsewhere\\tool", {}));
    EXPECT_FALSE (launcher.openDocument ({}));
}

TEST (WindowsRecycleBin, ATrashedFileLeavesItsFolderAndAppearsInTheBin)
{
    const auto folder = test::freshFolder ("trash me");
    const auto preset = folder.getChildFile (juce::CharPointer_UTF8 ("Bass Zo\xc3\xab.qmpreset"));
    ASSERT_TRUE (preset.replaceWithText ("one"));
    const auto subfolder = folder.getChildFile ("Old presets");
    ASSERT_TRUE (subfolder.createDirectory());
    // Gives the folder some content, so that it has to go to the bin as a whole and not just as an
    // empty directory.
    ASSERT_TRUE (subfolder.getChildFile ("a.qmpreset").replaceWithText ("a"));

    ASSERT_TRUE (platform::moveToTrash (preset));
    EXPECT_FALSE (preset.exists());
    EXPECT_TRUE (test::recycleBinHolds (preset.getFileName()));

    ASSERT_TRUE (platform::moveToTrash (subfolder));
    EXPECT_FALSE (subfolder.exists());
    EXPECT_TRUE (test::recycleBinHolds ("Old presets"));

    // A file that is already gone counts as success, so callers need not check for it first.
    EXPECT_TRUE (platform::moveToTrash (folder.getChildFile ("never existed")));
}

TEST (WindowsLoginItem, RunValueIsWrittenReadBackAndRemoved)
{
    // The first path has spaces; the second adds a percent sign, an ampersand and a non-ASCII
    // letter, which have to come back from the registry unchanged.
    const juce::StringArray programs { "C:\\Program Files\\Quillmere\\QM Harbor\\QM Harbor.exe",
                                       juce::CharPointer_UTF8 ("C:\\users\\Zo\xc3\xab\\100% & more\\QM Harbor.exe") };
    for (auto& path : programs)
    {
        SCOPED_TRACE (path.toStdString());
        const auto command = platform::loginCommandFor (juce::File (path));
        // The path must be quoted because Windows splits a command line at spaces: unquoted, the
        // first one could be taken as C:\Program with the rest as arguments.
        EXPECT_EQ (command, "\"" + path + "\" --background");

        ASSERT_TRUE (platform::writeLoginItem ("QM Harbor", command));
        EXPECT_TRUE (platform::loginItemExists ("QM Harbor"));
        EXPECT_EQ (platform::readLoginItem ("QM Harbor"), command);

        ASSERT_TRUE (platform::removeLoginItem ("QM Harbor"));
        EXPECT_FALSE (platform::loginItemExists ("QM Harbor"));
        // A missing value reads as an empty string. Removing it in each round also means the
        // second path cannot pass by reading what the first one left.
        EXPECT_EQ (platform::readLoginItem ("QM Harbor"), juce::String());
    }
    // The loop has already removed the value, so this is a second removal, and it still has to
    // succeed.
    EXPECT_TRUE (platform::removeLoginItem ("QM Harbor"));
    // The entry lives in the registry, so there is no file to name and an empty File is returned.
    EXPECT_EQ (platform::loginItemFile ("QM Harbor"), juce::File());
}

TEST (WindowsOwnerOnly, FilesAndFoldersAdmitTheUserAlone)
{
    const auto folder = test::freshFolder ("owner-only");
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("anyone"));
    // The same file is checked again after it has been restricted, which makes the two checks a
    // before and after pair.
    EXPECT_FALSE (test::isOwnerOnly (plain, 0600)) << "the check must tell a plain file apart";

    const auto secret = folder.getChildFile ("secret");
    ASSERT_TRUE (platform::createOwnerOnlyFolder (secret));
    EXPECT_TRUE (test::isOwnerOnly (secret, 0700));
    EXPECT_FALSE (platform::createOwnerOnlyFolder (secret)) << "an existing folder is never reused";

    const auto token = secret.getChildFile ("account.json");
    ASSERT_TRUE (platform::createOwnerOnlyFile (token));
    EXPECT_TRUE (test::isOwnerOnly (token, 0600));
    // As with the folder, an existing file is turned down, so success means that this call made
    // the file and no earlier content or access rights came along.
    EXPECT_FALSE (platform::createOwnerOnlyFile (token));

    ASSERT_TRUE (platform::makeOwnerOnlyExecutable (plain));
    EXPECT_TRUE (test::isOwnerOnly (plain, 0700));
    // Restricting a missing file fails and must not be mistaken for having created one.
    EXPECT_FALSE (platform::makeOwnerOnlyExecutable (folder.getChildFile ("missing.exe")));
    // Windows has no such mode bits, and -1 says so. Callers must test for it before masking: -1 &
    // 077 is 077, which would read as open to everybody.
    EXPECT_EQ (platform::permissionBits (plain), -1);
}

TEST (WindowsMachineName, IsTheHostName)
{
    EXPECT_TRUE (platform::machineName().isNotEmpty());
    // The value differs between machines, so the test checks its form: not empty, no spaces and no
    // path separators.
    EXPECT_FALSE (platform::machineName().containsAnyOf (" \\/"));
}
