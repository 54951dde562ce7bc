#include "Files.h"

#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/TextChecks.h"

#include <cstring>

namespace qmh
{
namespace
{
    bool isSurrogate (int c)
    {
        return c >= 0xd800 && c <= 0xdfff;
    }

    // The code unit of the \uXXXX escape that p points at, or -1 when p is at no such escape.
    int escapedUnitAt (juce::String::CharPointerType p)
    {
        if (*p != '\\' || *++p != 'u')
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (*++p);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    // JUCE 7's parser makes each \uXXXX escape one character, so the two escaped halves of a
    // character beyond U+FFFF (the way most writers send it) would stay two lone surrogates,
    // which UTF-8 cannot hold. Here a pair becomes the character itself and a lone half, escaped
    // or not, becomes U+FFFD. Other escapes pass whole, so "\\u" stays a backslash and a "u".
    juce::String joinEscapedSurrogates (const juce::String& text)
    {
        constexpr juce::juce_wchar replacement = 0xfffd;
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 1);
        bool inString = false;
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = *p;
            if (isSurrogate (static_cast<int> (c)))
            {
                out << juce::String::charToString (replacement);
                ++p;
                continue;
            }
            if (!inString || c != '\\')
            {
                inString = inString != (c == '"');
                out << juce::String::charToString (c);
                ++p;
                continue;
            }

            const auto unit = escapedUnitAt (p);
            if (unit < 0)
            {
                out << juce::String::charToString (c);
                if (!(++p).isEmpty())
                    out << juce::String::charToString (*p++);
                continue;
            }
            if (!isSurrogate (unit))
            {
                out << juce::String (p, 6);
                p += 6;
                continue;
            }
            const auto low = unit < 0xdc00 ? escapedUnitAt (p + 6) : -1;
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                out << juce::String::charToString (
                    static_cast<juce::juce_wchar> (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                p += 12;
                continue;
            }
            out << juce::String::charToString (replacement);
            p += 6;
        }
        return out;
    }
} // namespace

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
    if (juce::JSON::parse (joinEscapedSurrogates (text), result).failed())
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

    const auto utf8 = withCrLf (text).toStdString();
    return qm::platform::replaceFileWithBytes (target, utf8.data(), utf8.size(),
                                               ownerOnly ? qm::platform::FileAccess::ownerOnly
                                                         : qm::platform::FileAccess::usual)
        .wasOk();
}
} // namespace qmh
