#pragma once

#include <juce_core/juce_core.h>

// Reading and writing the small JSON files of QM Harbor, and the environment overrides of their
// places.
namespace qmh
{
/** The value of an environment variable and whether it is defined at all (an empty value
    counts as defined). */
juce::String environmentValue (const char* name, bool& defined);

/** The file an environment variable names when it is set and not empty (a relative path is
    taken from the current working folder); otherwise the fallback. */
juce::File fileFromEnvironment (const char* name, const juce::File& fallback);

/** Parses JSON text; a void value for anything that is not JSON, for text that is not UTF-8,
    and for text nested more than 64 levels deep (the framework's parser recurses once per
    level). An escaped surrogate pair reads as its one character, a lone half as U+FFFD. */
juce::var parseJson (const juce::String& text);

/** Reads a whole file as text. An empty text for a missing file, anything that is not a regular
    file, a file larger than maxBytes, or one that is not UTF-8; a UTF-8 byte-order mark is
    skipped. */
juce::String readSmallTextFile (const juce::File& file, juce::int64 maxBytes = 1 << 20);

/** Every line feed not already preceded by a carriage return becomes CR LF. */
juce::String withCrLf (const juce::String& text);

/** Writes text as UTF-8 with CR LF line ends into a hidden temporary file beside the target,
    then replaces the target with it. A temporary file that was not written completely never
    replaces the target. With ownerOnly the temporary file (and so the result) is created with
    owner-only access before anything is written into it. Creates the parent folders. */
bool replaceFileWithText (const juce::File& target, const juce::String& text, bool ownerOnly);
} // namespace qmh
