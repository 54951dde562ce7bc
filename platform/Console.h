#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The console of the command-line mode.
namespace qm::platform
{
/** Connects a window program's standard streams to the console it was started from, so its
    command-line mode prints there (Windows; elsewhere the streams already are the terminal's).
    Streams already redirected to a pipe or file are kept. False when there is no such console. */
bool attachToParentConsole();

/** A console program's arguments as UTF-8, whatever the platform hands to main: Windows gives
    main its arguments in the ANSI code page, where a name such as "Zoë" may not survive, so
    there they are read again from the UTF-16 command line. */
class Utf8Arguments
{
public:
    Utf8Arguments (int argc, char** argv);

    int count() const { return (int) pointers.size() - 1; }
    char** values() { return pointers.data(); }

private:
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

/** Whether standard input is a terminal (not a pipe or a file). */
bool standardInputIsTerminal();

/** Reads one line of standard input as UTF-8, without its line break; empty at the end of the
    input. When standard input is a terminal and hideTyping is set, the typed characters are not
    echoed while the line is read. */
juce::String readStandardInputLine (bool hideTyping);
} // namespace qm::platform
