#pragma once

#include <juce_core/juce_core.h>

// Standard input for the command-line mode.
namespace qm::platform
{
/** Whether standard input is a terminal (not a pipe or a file). */
bool standardInputIsTerminal();

/** Reads one line of standard input as UTF-8, without its line break; empty at the end of the
    input. When standard input is a terminal and hideTyping is set, the typed characters are not
    echoed while the line is read. */
juce::String readStandardInputLine (bool hideTyping);
} // namespace qm::platform
