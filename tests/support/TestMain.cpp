// The main of every unit-test program: a fresh temporary HOME and TMPDIR per process, the XDG
// variables unset, and JUCE's GUI initialiser (which needs no display).
#include "TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace
{
void isolateUserFolders()
{
    std::string base = "/tmp";
    if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp != 0)
        base = tmp;
    std::string pattern = base + "/qm-test-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (3);
    }

    std::vector<std::string> xdg;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("XDG_", 0) == 0)
            xdg.push_back (std::string (*e).substr (0, std::string (*e).find ('=')));
    for (auto& name : xdg)
        ::unsetenv (name.c_str());

    const std::string tmp = pattern + "/tmp";
    ::mkdir (tmp.c_str(), 0700);
    ::setenv ("HOME", pattern.c_str(), 1);
    ::setenv ("TMPDIR", tmp.c_str(), 1);
    ::setenv ("QM_TEST_HOME", pattern.c_str(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleMock (&argc, argv);
    isolateUserFolders();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("QM_KEEP_TEST_HOME") == nullptr)
        qm::test::testHome().deleteRecursively();
    return result;
}
