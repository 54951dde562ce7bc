/*
 * Checks the support code that the tests run on. The user's folders must lie inside a throwaway
 * home, a child process must receive its arguments, input and environment and hand back both
 * output streams and its exit code, and the build and source folders must be found. On Windows the
 * folders come from the platform layer and the child is the probe program; elsewhere JUCE names
 * the home and a shell script is the child.
 */
#include "platform/Folders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS
TEST (TestEnvironment, RunsUnderATemporaryHome)
{
    const auto home = qm::test::testHome();
    EXPECT_TRUE (home.getFileName().startsWith ("qm-test-"));
    EXPECT_TRUE (qm::platform::applicationDataFolder().isAChildOf (home));
    EXPECT_TRUE (qm::platform::documentsFolder().isAChildOf (home));
    EXPECT_TRUE (qm::platform::temporaryFolder().isAChildOf (home));
}

TEST (TestEnvironment, RunsAProgramWithInputAndEnvironment)
{
    auto r = qm::test::runProcess (juce::File (QM_TEST_PROBE), { "--echo-input" }, "hello\n", { "QM_PROBE=yes" });
    EXPECT_EQ (r.exitCode, 3);
    EXPECT_EQ (r.out.trim(), "hello-yes");
    EXPECT_EQ (r.err.trim(), "err");
}
#else
TEST (TestEnvironment, RunsUnderATemporaryHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, qm::test::testHome());
    EXPECT_TRUE (home.getFileName().startsWith ("qm-test-"));
    EXPECT_TRUE (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}).isEmpty());
}

TEST (TestEnvironment, RunsAProgramWithInputAndEnvironment)
{
    auto r = qm::test::runProcess (juce::File ("/bin/sh"), { "-c", "read x; echo \"$x-$QM_PROBE\"; echo err >&2; exit 3" },
                                   "hello\n", { "QM_PROBE=yes" });
    // Three rather than zero, so a result that was never filled in cannot pass for the child's own
    // status.
    EXPECT_EQ (r.exitCode, 3);
    EXPECT_EQ (r.out.trim(), "hello-yes");
    EXPECT_EQ (r.err.trim(), "err");
}
#endif

TEST (TestEnvironment, KnowsTheBuildAndSourceFolders)
{
    EXPECT_TRUE (qm::test::sourceDir().getChildFile ("VERSION").existsAsFile());
    EXPECT_EQ (qm::test::outDir().getFileName(), "out");
}
