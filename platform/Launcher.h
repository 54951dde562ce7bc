#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm::platform
{
/** Starts programs and opens documents or web pages the way the desktop would, never through a
    shell. The process-wide instance can be replaced, so tests record instead of starting. */
class Launcher
{
public:
    virtual ~Launcher() = default;

    /** Starts the program file itself, detached, with the given arguments. Returns false when
        the file is missing, not executable or could not be started. */
    virtual bool startProgram (const juce::File& program, const juce::StringArray& arguments) = 0;

    /** Starts a file the way opening it on the desktop would, with no arguments. On Windows
        the shell's default action starts it, so an installer that needs administrator rights
        gets its prompt and a type like ".msi" starts through its association; here the file
        itself is started as startProgram does. Returns false when it could not be started. */
    virtual bool startWithDefaultAction (const juce::File& file) = 0;

    /** Starts a program looked up by name on PATH, detached, with the given arguments. Returns
        false when no such program could be started. */
    virtual bool startNamedProgram (const juce::String& name, const juce::StringArray& arguments) = 0;

    /** Opens a file, folder or URL with the desktop's default handler. */
    virtual bool openDocument (const juce::String& fileOrUrl) = 0;

    /** Shows a file or folder selected in the file browser (its parent folder opens). */
    virtual bool revealInFileBrowser (const juce::File& file) = 0;
};

/** One argument as a Windows command line carries it: quoted when it is empty or holds blanks
    or quotes, so the C runtime and CommandLineToArgvW split it back unchanged. */
juce::String quoteWindowsArgument (const juce::String& argument);

/** The command line CreateProcessW receives for a program and its arguments. */
juce::String windowsCommandLine (const juce::String& program, const juce::StringArray& arguments);

/** The launcher in use: the system one unless a ScopedLauncher replaced it. */
Launcher& launcher();

/** The real launcher of this platform. */
Launcher& systemLauncher();

/** Replaces the process-wide launcher for as long as it lives. */
class ScopedLauncher
{
public:
    explicit ScopedLauncher (Launcher& replacement);
    ~ScopedLauncher();

private:
    Launcher* previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedLauncher)
};

/** A launcher that starts nothing and remembers what it was asked; for tests. */
class RecordingLauncher final : public Launcher
{
public:
    struct Call
    {
        juce::String kind; // "program", "default", "named", "document" or "reveal"
        juce::String target;
        juce::StringArray arguments;
    };

    bool startProgram (const juce::File& program, const juce::StringArray& arguments) override;
    bool startWithDefaultAction (const juce::File& file) override;
    bool startNamedProgram (const juce::String& name, const juce::StringArray& arguments) override;
    bool openDocument (const juce::String& fileOrUrl) override;
    bool revealInFileBrowser (const juce::File& file) override;

    std::vector<Call> calls;
    bool result = true; // what every call reports
};
} // namespace qm::platform
