#pragma once

#include "platform/TextChecks.h"

#include <juce_core/juce_core.h>

// File helpers of the user preset folder. Linux file systems are case-sensitive while the
// products' home platform is not, so two names that differ only in case are treated as one name
// whenever a file could be overwritten or deleted.
namespace qm::presetfiles
{
inline constexpr const char* extension = ".qmpreset";

/** Preset files are small; anything larger than this is not read as one. */
inline constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

/** False when nothing of the trimmed name is legal in a file name (the file would be nameless). */
bool hasLegalFileName (const juce::String& presetName);

/** folder/<legal file name of the trimmed name>.qmpreset */
juce::File fileForName (const juce::File& folder, const juce::String& presetName);

/** The other files in the same folder whose names equal the file's name ignoring case but not
    exactly (different files on this file system). */
juce::Array<juce::File> caseVariants (const juce::File& file);

/** True when the file, or a file whose name differs from it only in case, exists. */
bool existsIgnoringCase (const juce::File& file);

/** A name in the folder that no existing file takes, also ignoring case: the plain name first,
    then the name with 2, 3 ... appended (after an underscore when it ends in a digit). */
juce::File freeChildFile (const juce::File& folder, const juce::String& stem, const juce::String& suffix);

/** Order of the user preset list: names without extension in natural order ignoring case;
    names that differ only in case by their full paths, so the order is stable. */
int comparePresetFiles (const juce::File& a, const juce::File& b);

/** Preset documents are two levels deep; deeper nesting is refused before parsing, since the
    parser recurses once per level. */
inline constexpr int maxPresetNesting = 32;

/** Parses preset text; nullptr when it is too large, not parsable (isParsableXml) or not XML.
    Bytes that are not UTF-8 are read as Windows-1252, as the framework reads a file of them. */
std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

/** Parses a preset-sized regular file as XML; nullptr when it is missing, not a regular file,
    too large or not XML. The second form hands back the bytes it read. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::MemoryBlock& bytes);

/** False when the XML text opens more than maxDepth elements inside each other. */
bool xmlNestingWithin (const juce::String& text, int maxDepth);

/** Whether outside XML text may be handed to the framework's parser: nested at most maxDepth
    deep, without a document type (its entities would expand unchecked) and without a
    processing instruction after the root starts (the parser never returns from one followed
    by text inside an element) and without a broken character reference (the parser steps past
    the end after one that ends the text). The text must be UTF-8 (isValidUtf8). */
bool isParsableXml (const juce::String& text, int maxDepth);

/** Replaces the target through a temporary file beside it (platform::replaceFileWithBytes),
    so a failed or partial write leaves the old file as it was. */
bool replaceWithBytes (const juce::File& target, const void* data, size_t size);
bool replaceWithText (const juce::File& target, const juce::String& text);
} // namespace qm::presetfiles
