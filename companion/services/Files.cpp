#include "Files.h"

#include "platform/FileRead.h"
#include "platform/OwnerOnly.h"
#include "platform/TextChecks.h"

#include <cstring>

namespace qmh
{
juce::String environmentValue (const char* name, bool& defined)
{
    // The framework hands back the default for an undefined variable only, so a default that
    // no environment can hold tells "undefined" from "empty".
    static const juce::String undefined = juce::String::charToString (0x1f) + "qmh-undefined";
    const auto value = juce::SystemStats::getEnvironmentVariable (name, undefined);
    defined = value != undefined;
    return defined ? value : juce::String();
}

juce::File fileFromEnvironment (const char* name, const juce::File& fallback)
{
    bool defined = false;
    const auto value = environmentValue (name, defined);
    if (value.isEmpty())
        return fallback;
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::var parseJson (const juce::String& text)
{
    if (!qm::isValidUtf8 (text) || !qm::jsonNestingWithin (text, 64))
        return {};

    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

juce::String readSmallTextFile (const juce::File& file, juce::int64 maxBytes)
{
    return qm::platform::readUtf8TextFile (file, maxBytes);
}

juce::String withCrLf (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\n' && previous != '\r')
            out << "\r\n";
        else
            out << juce::String::charToString (c);
        previous = c;
    }
    return out;
}

bool replaceFileWithText (const juce::File& target, const juce::String& text, bool ownerOnly)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;
    if (!target.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (ownerOnly && !qm::platform::createOwnerOnlyFile (temp.getFile()))
        return false;

    const auto utf8 = withCrLf (text).toStdString();
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (!out.openedOk())
            return false;
        if (!out.write (utf8.data(), utf8.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // A short write (a full disk) leaves a temporary file that must not replace the target.
    if (temp.getFile().getSize() != static_cast<juce::int64> (utf8.size()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace qmh
