#pragma once

#include <juce_core/juce_core.h>

// Every test process runs under a fresh temporary HOME (and TMPDIR inside it) with the XDG
// variables unset, so no test reads or writes the real user's files.
namespace qm::test
{
/** The temporary HOME of this test process. */
juce::File testHome();

/** A fresh, empty folder inside the temporary HOME. */
juce::File freshFolder (const juce::String& name);

/** The build's output folder (build/out), holding bin/ and vst3/. */
juce::File outDir();

/** The source tree's root. */
juce::File sourceDir();

/** Result of running a program to completion. */
struct ProcessResult
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
    bool timedOut = false;
};

/** Runs a program with arguments, optional standard input and extra environment variables
    ("NAME=value"; "NAME=" unsets), waiting at most timeoutMs. No shell is involved. */
ProcessResult runProcess (const juce::File& program,
                          const juce::StringArray& arguments,
                          const juce::String& standardInput = {},
                          const juce::StringArray& environment = {},
                          int timeoutMs = 60000);
} // namespace qm::test
