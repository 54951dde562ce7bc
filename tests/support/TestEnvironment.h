#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

/** The per-user configuration folder inside the temporary home (Linux: .config; Windows: the
    roaming application data, AppData/Roaming). */
juce::File userConfigFolder();

/** Whether only the current user may open the file or folder: on Linux its permission bits are
    exactly posixMode; on Windows its access list is protected and admits the current user alone. */
::testing::AssertionResult isOwnerOnly (const juce::File& file, int posixMode);

/** Whether the user's recycle bin holds an item of this name (Linux: the freedesktop trash's
    files/ with its info file; Windows: the shell's recycle bin folder). */
bool recycleBinHolds (const juce::String& fileName);

#if defined(_WIN32)
/** Makes files ending in extension (".qmsetup") open with command, the way an installer
    registers its file type; "%1" in the command stands for the file. */
bool registerFileType (const juce::String& extension, const juce::String& command);
#endif

/** A program this build publishes in build/out/bin (with ".exe" on Windows). */
juce::File builtProgram (const juce::String& name);

/** The source tree's root. */
juce::File sourceDir();

/** One kind of thing that can stand at a path where a file is read and is not a regular file. */
struct NotARegularFile
{
    const char* label;
    /** Puts it at the path (whose folder exists); false when that failed. */
    std::function<bool (const juce::File&)> make;
};

/** A folder on both targets; on Linux also a FIFO without a writer and a link to /dev/zero,
    which would never end. */
std::vector<NotARegularFile> notRegularFiles();

#if defined(_WIN32)
/** Holds the file open with reading shared with nobody, as another process that locked it
    does, until the returned object is destroyed. */
std::shared_ptr<void> lockAgainstReading (const juce::File& file);
#endif

/** A file's path as the machine's own programs name it: under Wine the Unix path behind a
    Windows one (Z:\\tmp\\x is /tmp/x); elsewhere the path itself. Empty when there is none. */
juce::String hostPathOf (const juce::File& file);

/** The machine's Python 3 (the one the build found), as this process can start it. */
juce::File hostPython();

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
