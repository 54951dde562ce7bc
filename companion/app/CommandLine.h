#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// QM Harbor's command-line mode: scripted sign-in, downloads listing, installs, start at login and
// pictures of the window, on the main thread, before any window exists.
namespace qmh
{
/** Where the command line prints and where it reads the password from. */
struct CommandLineIo
{
    std::function<void (const juce::String&)> printLine;
    std::function<juce::String()> readPassword;

    /** Standard output, and a password line from standard input (echo off on a terminal). */
    static CommandLineIo console();
};

/** The start-up clean-up of the argument list: blank tokens dropped, each trimmed and unquoted,
    the tokens some desktops add removed, and every "--background" removed (noted in
    hadBackground). */
juce::StringArray cleanArguments (const juce::StringArray& tokens, bool& hadBackground);

/** Whether this run escapes the single-instance rule: some token begins with "--" and is not
    "--background". */
bool isCommandLineRun (const juce::StringArray& tokens);

/** Whether the cleaned arguments ask for the command-line mode. */
bool wantsCommandLine (const juce::StringArray& cleanedArguments);

/** Runs one command; the result is the exit code (0 done, 1 failed, 2 not recognised). */
int runCommandLine (const juce::StringArray& arguments, const CommandLineIo& io);
int runCommandLine (const juce::StringArray& arguments);

/** One line of standard input with trailing CR and LF removed. */
juce::String readPasswordLine();

/** The usage text (two lines, without the final line break). */
juce::String usageText();

/** Prints a percentage each time the fraction has grown by a quarter since the last print. */
class ProgressPrinter
{
public:
    explicit ProgressPrinter (std::function<void (const juce::String&)> printLine);
    void operator() (double fraction);

private:
    std::function<void (const juce::String&)> printLine;
    double lastPrinted = -1.0;
};
} // namespace qmh
