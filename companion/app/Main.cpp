// QM Harbor's application object. This build has the command-line mode only; a start that asks
// for the window says so and ends.
#include "CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace qmh
{
class QMHarborApplication final : public juce::JUCEApplication
{
public:
    QMHarborApplication() = default;
    ~QMHarborApplication() override = default;

    const juce::String getApplicationName() override { return "QM Harbor"; }
    const juce::String getApplicationVersion() override { return QMH_VERSION; }

    bool moreThanOneInstanceAllowed() override { return isCommandLineRun (getCommandLineParameterArray()); }

    void initialise (const juce::String&) override
    {
        // The argument vector as the program received it: re-splitting the joined string would
        // break an operand that holds blanks or quotes.
        bool background = false;
        const auto arguments = cleanArguments (getCommandLineParameterArray(), background);

        if (wantsCommandLine (arguments))
            setApplicationReturnValue (runCommandLine (arguments));
        else
        {
            std::cout << windowUnavailableText().toStdString() << std::endl;
            setApplicationReturnValue (1);
        }
        quit();
    }

    void shutdown() override {}

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }
};
} // namespace qmh

START_JUCE_APPLICATION (qmh::QMHarborApplication)
