// The main of every unit-test program: a fresh temporary HOME and TMPDIR per process, the XDG
// variables unset, and JUCE's GUI initialiser (which needs no display).
#include "IsolatedHome.h"
#include "TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gmock/gmock.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleMock (&argc, argv);
    const auto home = qm::test::isolateUserFolders ("qm-test");
    qm::test::setEnvironmentVariable ("QM_TEST_HOME", home);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("QM_KEEP_TEST_HOME") == nullptr)
        qm::test::testHome().deleteRecursively();
    return result;
}
