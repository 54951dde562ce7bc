#pragma once
// What every fuzz target of the plug-ins and QM Harbor needs before its first input: a private
// HOME and TMPDIR (so no input ever writes into a real user's folders), JUCE's GUI initialiser
// for the message queue, and a way to deliver the messages each input posts.
#include "tests/support/IsolatedHome.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace juce
{
// Defined by the framework's message loop; not in its headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace qm::fuzz
{
/** Points HOME and TMPDIR into a new folder under /tmp, unsets XDG_* and starts JUCE once.
    Returns the new HOME. */
inline juce::File startIsolated()
{
    const auto home = qm::test::isolateUserFolders ("qm-fuzz");

    // Never destroyed: the targets' static objects may still post messages at exit.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    return juce::File (home);
}

/** Stops the run with the reason when a reader broke one of its promises. */
inline void check (bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf (stderr, "fuzz: broken promise: %s\n", promise);
    __builtin_trap();
}

/** Delivers what the last input posted, so the queue does not grow from input to input. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** The input as text the way the readers get it from a file or the clipboard. */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
}

/** Writes the bytes into a file, replacing it. */
inline void writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

/** The folder named by QM_FUZZ_WRITE_SEEDS, or an invalid file when seeds are not wanted.
    A target asked for seeds writes them there from its own writers and exits. */
inline juce::File seedFolder()
{
    const auto* dir = std::getenv ("QM_FUZZ_WRITE_SEEDS");
    if (dir == nullptr || *dir == 0)
        return {};
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (dir);
    folder.createDirectory();
    return folder;
}

/** When seeds are asked for, has the target write them and ends the process. */
template <typename WriteSeeds> void writeSeedsIfAsked (WriteSeeds&& writeSeeds)
{
    if (const auto folder = seedFolder(); folder != juce::File())
    {
        writeSeeds (folder);
        std::exit (0);
    }
}

/** Writes one seed: the selector byte followed by the bytes. */
inline void writeSeed (const juce::File& folder, const juce::String& name, uint8_t selector, const void* data,
                       size_t size)
{
    juce::MemoryBlock block (&selector, 1);
    block.append (data, size);
    folder.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}

inline void writeSeed (const juce::File& folder, const juce::String& name, uint8_t selector, const juce::String& text)
{
    writeSeed (folder, name, selector, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace qm::fuzz
