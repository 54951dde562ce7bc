#include "PresetFiles.h"

#include "platform/FileRead.h"
#include "platform/FileWrite.h"

#include <cstring>

namespace qm::presetfiles
{
int comparePresetFiles (const juce::File& a, const juce::File& b)
{
    const auto order = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);
    return order != 0 ? order : a.getFullPathName().compare (b.getFullPathName());
}

bool hasLegalFileName (const juce::String& presetName)
{
    return juce::File::createLegalFileName (presetName.trim()).trim().isNotEmpty();
}

juce::File fileForName (const juce::File& folder, const juce::String& presetName)
{
    return folder.getChildFile (juce::File::createLegalFileName (presetName.trim()) + extension);
}

juce::Array<juce::File> caseVariants (const juce::File& file)
{
    juce::Array<juce::File> variants;
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        return variants;

    const auto name = file.getFileName();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto candidate = entry.getFile();
        if (candidate.getFileName().equalsIgnoreCase (name) && candidate.getFileName() != name)
            variants.add (candidate);
    }
    return variants;
}

bool existsIgnoringCase (const juce::File& file)
{
    return file.exists() || !caseVariants (file).isEmpty();
}

juce::File freeChildFile (const juce::File& folder, const juce::String& stem, const juce::String& suffix)
{
    auto candidate = folder.getChildFile (stem + suffix);
    if (!existsIgnoringCase (candidate))
        return candidate;

    for (int number = 2;; ++number)
    {
        auto name = stem;
        if (juce::CharacterFunctions::isDigit (stem.getLastCharacter()))
            name << '_';
        name << number;
        candidate = folder.getChildFile (name + suffix);
        if (!existsIgnoringCase (candidate))
            return candidate;
    }
}

bool xmlNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        ++p;
        const auto next = *p;
        if (next == '/')
        {
            depth = juce::jmax (0, depth - 1);
            continue;
        }
        if (next == '!' || next == '?')
            continue; // comments, declarations and CDATA open no element

        // Find the end of the tag, skipping quoted attribute values, to see if it closes itself.
        juce::juce_wchar quote = 0, previous = 0;
        while (!p.isEmpty())
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
            previous = c;
            ++p;
        }
        if (previous != '/' && ++depth > maxDepth)
            return false;
    }
    return true;
}

bool isParsableXml (const juce::String& text, int maxDepth)
{
    bool insideRoot = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p == '&' && p[1] == '#')
        {
            // The parser steps over the character after a broken character reference, past the
            // end of the text when the reference ends it.
            auto q = p + 2;
            const bool hex = *q == 'x' || *q == 'X';
            if (hex)
                ++q;
            int digits = 0;
            for (; hex ? juce::CharacterFunctions::getHexDigitValue (*q) >= 0 : juce::CharacterFunctions::isDigit (*q);
                 ++q)
                ++digits;
            if (digits == 0 || digits > (hex ? 8 : 12) || *q != ';')
                return false;
            continue;
        }
        if (*p != '<')
            continue;
        const auto next = p[1];
        if (next == '?')
        {
            // The framework's parser never returns from a processing instruction followed by
            // text inside an element; the products write one only before the root.
            if (insideRoot)
                return false;
        }
        else if (next == '!')
        {
            // A document type can define entities that expand into any markup, past every
            // check here; the products never write one.
            if (juce::CharacterFunctions::compareIgnoreCaseUpTo (p, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
                return false;
        }
        else
        {
            insideRoot = true;
        }
    }
    return xmlNestingWithin (text, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    // The byte count from the terminating zero: counting characters stops early at a byte that
    // is not UTF-8.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    if (numBytes > (size_t)maxPresetFileBytes)
        return nullptr;

    // Bytes that are not UTF-8 are read the way the framework reads such a file (as
    // Windows-1252), so a pasted preset and the same preset loaded from a file agree.
    const auto readable = isValidUtf8 (text) ? text : juce::String::createStringFromData (bytes, (int)numBytes);
    if (!isParsableXml (readable, maxPresetNesting))
        return nullptr;
    return juce::parseXML (readable);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (platform::readRegularFile (file, maxPresetFileBytes, bytes) != platform::FileRead::ok)
        return nullptr;
    // Text as the framework reads a file: after a byte-order mark, and as Windows-1252 when
    // it is not UTF-8.
    return parseText (juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize()));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return parseFile (file, bytes);
}

bool replaceWithBytes (const juce::File& target, const void* data, size_t size)
{
    return platform::replaceFileWithBytes (target, data, size).wasOk();
}

bool replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return replaceWithBytes (target, utf8, std::strlen (utf8));
}
} // namespace qm::presetfiles
