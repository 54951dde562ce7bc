#include "HarborTestSupport.h"
#include "LoopbackServer.h"

#include "companion/app/CommandLine.h"
#include "companion/services/Account.h"
#include "companion/services/Settings.h"
#include "platform/LoginItem.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::LoopbackServer;
using qmh::test::ScopedEnv;

namespace
{
// Plays the console for one run: collects the printed lines, hands out a fixed password and counts
// how often it was asked for.
struct Captured
{
    juce::StringArray lines;
    int passwordReads = 0;
    juce::String password = "pw-on-stdin-123";

    // Both functions hold a pointer to this object, so it must outlive the run and stay where it
    // is.
    CommandLineIo io()
    {
        return {[this] (const juce::String& line) { lines.add (line); },
                [this]
                {
                    ++passwordReads;
                    return password;
                }};
    }
};

juce::StringArray args (std::initializer_list<const char*> list)
{
    juce::StringArray a;
    for (auto s : list)
        a.add (s);
    return a;
}
} // namespace

TEST (StartupArguments, CleanUpAndCommandDetection)
{
    struct Row
    {
        juce::StringArray in;
        juce::StringArray out;
        bool background;
        bool commandLine;
        bool escapesSingleInstance;
    };
    const Row rows[] = {
        {args ({}), args ({}), false, false, false},
        {args ({"--background"}), args ({}), true, false, false},
        {args ({"--background", "--downloads"}), args ({"--downloads"}), true, true, true},
        {args ({"YES", "-psn_0_123", "-NSDocumentRevisionsDebugMode", "--account"}), args ({"--account"}), false, true,
         true},
        {args ({"  ", "\"--sign-in\"", " a@b.c "}), args ({"--sign-in", "a@b.c"}), false, true, false},
        {args ({"file.txt", "--downloads"}), args ({"file.txt", "--downloads"}), false, false, true},
        {args ({"--sign-in", "'a b@c.d'"}), args ({"--sign-in", "a b@c.d"}), false, true, true},
    };
    for (auto& row : rows)
    {
        bool background = false;
        // The flag is returned through the second argument, while --background itself is taken out
        // of the list.
        const auto cleaned = cleanArguments (row.in, background);
        EXPECT_EQ (cleaned, row.out) << row.in.joinIntoString ("|");
        EXPECT_EQ (background, row.background);
        EXPECT_EQ (wantsCommandLine (cleaned), row.commandLine) << row.in.joinIntoString ("|");
        EXPECT_EQ (isCommandLineRun (row.in), row.escapesSingleInstance) << row.in.joinIntoString ("|");
    }
}

TEST (CommandLine, UnrecognisedCommandsPrintUsageWithoutReadingInput)
{
    const char* usageFirst =
        "usage: --send-code EMAIL signup|reset | --set-password EMAIL CODE | --sign-in EMAIL (password on stdin) |";
    // Too few operands, too many and a wrong word all count as unrecognised. "Signup" fails
    // because the purpose is matched by exact case.
    const juce::StringArray cases[] = {
        args ({"--sign-in", "a@b.c", "extra"}),
        args ({"--sign-in"}),
        args ({"--set-password", "a@b.c"}),
        args ({"--send-code", "a@b.c", "Signup"}),
        args ({"--send-code", "a@b.c"}),
        args ({"--install"}),
        args ({"--install", "qm11", "qm33"}),
        args ({"--login-item", "on", "now"}),
        args ({"--snapshot"}),
        args ({"--help"}),
    };
    for (auto& a : cases)
    {
        Captured out;
        EXPECT_EQ (runCommandLine (a, out.io()), 2) << a.joinIntoString (" ");
        // The usage text is printed in one call with a line break inside, so it counts as one
        // entry.
        ASSERT_EQ (out.lines.size(), 1);
        EXPECT_EQ (out.lines[0],
                   juce::String (usageFirst) +
                       "\n       --sign-out | --account | --downloads | --install qm33|qm11 | --login-item [on|off]");
        // A mistyped command must not sit waiting for input on stdin.
        EXPECT_EQ (out.passwordReads, 0);
    }
}

TEST (CommandLine, AccountAndLoginItem)
{
    const ScopedEnv state ("QM_HARBOR_STATE", qm::test::freshFolder ("cli-state").getFullPathName());
    const ScopedEnv account ("QM_HARBOR_ACCOUNT",
                             qm::test::freshFolder ("cli-account").getChildFile ("account.json").getFullPathName());

    Captured none;
    // Unlike --sign-in, --account accepts a surplus operand. Not being signed in gives 1, so a
    // script can test for it.
    EXPECT_EQ (runCommandLine (args ({"--account", "ignored"}), none.io()), 1);
    EXPECT_EQ (none.lines, args ({"not signed in"}));

    ASSERT_TRUE (saveAccount ({"a@b.c", "qmt_1"}));
    Captured some;
    EXPECT_EQ (runCommandLine (args ({"--account"}), some.io()), 0);
    EXPECT_EQ (some.lines, args ({"account a@b.c"}));

    // Another operand changes nothing and reports.
    Captured report;
    EXPECT_EQ (runCommandLine (args ({"--login-item", "maybe"}), report.io()), 0);
    ASSERT_EQ (report.lines.size(), 2);
    // The two halves come from different places: "on" is the setting, here its default as no
    // settings file exists, and "not installed" is the state of the system.
    EXPECT_EQ (report.lines[0], "open at login: on, login item not installed");
    EXPECT_TRUE (report.lines[1].startsWith ("app "));
    // Skips the four characters of "app " to reach the path.
    EXPECT_TRUE (juce::File::isAbsolutePath (report.lines[1].substring (4))) << report.lines[1];
    // Only reporting must not write the default settings to disk.
    EXPECT_FALSE (settingsFile().exists());

    Captured on;
    EXPECT_EQ (runCommandLine (args ({"--login-item", "on"}), on.io()), 0);
    EXPECT_EQ (on.lines[0], "open at login: on, login item installed");
    // Running "off" last also leaves no login item behind on the machine that ran the test.
    Captured off;
    EXPECT_EQ (runCommandLine (args ({"--login-item", "off"}), off.io()), 0);
    EXPECT_EQ (off.lines[0], "open at login: off, login item not installed");
    // The choice is stored as well, not just applied to the login item.
    EXPECT_FALSE (loadSettings().openAtLogin);
}

TEST (CommandLine, PasswordGoesToTheServerOnlyAndNeverToOutputOrFiles)
{
    LoopbackServer server;
    server.routeText ("/v1/account/signin", 200, R"({"email":"a@b.c","token":"qmt_9"})");
    server.routeText ("/v1/account/verify", 200, R"({"email":"a@b.c","token":"qmt_8"})");
    const ScopedEnv base ("QM_HARBOR_SERVER", server.baseUrl());
    const auto folder = qm::test::freshFolder ("cli-secret");
    // The account file gets a folder of its own, so the search below covers everything that was
    // written there.
    const ScopedEnv account ("QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName());

    Captured signIn;
    EXPECT_EQ (runCommandLine (args ({"--sign-in", "a@b.c"}), signIn.io()), 0);
    EXPECT_EQ (signIn.lines, args ({"Signed in as a@b.c."}));
    Captured verify;
    verify.password = "new-secret-456";
    // The code is one operand with a space in it, as a user may copy it from a message.
    EXPECT_EQ (runCommandLine (args ({"--set-password", "a@b.c", "123 456"}), verify.io()), 0);

    ASSERT_EQ (server.requests().size(), 2u);
    // Shows first that the passwords really were used; without this, not finding them in the files
    // would prove nothing.
    EXPECT_TRUE (server.requests()[0].body.contains ("pw-on-stdin-123"));
    EXPECT_TRUE (server.requests()[1].body.contains ("new-secret-456"));
    for (auto& line : signIn.lines)
        EXPECT_FALSE (line.contains ("pw-on-stdin-123"));
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
    {
        EXPECT_FALSE (f.loadFileAsString().contains ("pw-on-stdin-123"));
        EXPECT_FALSE (f.loadFileAsString().contains ("new-secret-456"));
    }

    // An empty password line: refused before any request when setting a password.
    Captured empty;
    // With an empty password the command ends with 1, and the count of requests below stays at
    // two.
    empty.password = {};
    EXPECT_EQ (runCommandLine (args ({"--set-password", "a@b.c", "1"}), empty.io()), 1);
    EXPECT_EQ (empty.lines, args ({"The password needs at least 8 characters."}));
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST (CommandLine, DownloadsAgainstAServerWithNothingPublished)
{
    const qmh::test::ScopedCurrentManifest keep;
    // Starts from an empty manifest, so that entries set by an earlier test cannot appear as
    // downloads.
    setCurrentManifest ({});
    LoopbackServer server;
    server.routeText ("/v1/downloads/manifest.qmm", 404, "none");
    const ScopedEnv base ("QM_HARBOR_SERVER", server.baseUrl());

    Captured out;
    // A missing list is reported in plain words but still gives 1.
    EXPECT_EQ (runCommandLine (args ({"--downloads"}), out.io()), 1);
    EXPECT_EQ (out.lines, args ({"nothing published"}));

    // The request now succeeds, but the content fails the check of the list. The install has to
    // stop there, before it looks for the product.
    server.routeText ("/v1/downloads/manifest.qmm", 200, "QMM1.e30=.AAAA");
    Captured refused;
    EXPECT_EQ (runCommandLine (args ({"--install", "qm11"}), refused.io()), 1);
    EXPECT_EQ (refused.lines,
               args ({"The download list from the server does not check out; nothing will be installed."}));
}

TEST (CommandLine, ProgressPrintsAtQuarterSteps)
{
    juce::StringArray printed;
    // Keeps what would be printed, as the printer hands its lines to this function.
    ProgressPrinter printer ([&] (const juce::String& line) { printed.add (line); });
    // A 1 MB download in 16 chunks of 65536 bytes.
    for (int chunk = 1; chunk <= 16; ++chunk)
        printer (chunk * 65536 * 0.9 / 1048576.0);
    // Each chunk adds 0.05625. The first call prints at once, 5.625 rounded to 6. After that a
    // line needs a gain of at least 0.25 since the last printed value: chunk 5 is only 0.225
    // further, chunk 6 is 0.28125 further and prints 33.75 as 34. Chunks 11 and 16 follow in the
    // same way. Fixed marks at 25, 50 and 75 would have printed chunk 5 as 28%.
    EXPECT_EQ (printed, args ({"6%", "34%", "62%", "90%"}));
}
