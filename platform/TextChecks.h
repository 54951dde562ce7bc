#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

// Checks for text from outside (files, replies, chunks) before the framework walks over it.
namespace qm
{
/** False when the text holds bytes that are not UTF-8. The framework keeps such bytes as they
    are, and stepping through them reads past the end of the text. The byte count comes from the
    terminating zero, which never needs a step through the text. */
inline bool isValidUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (bytes, (int) std::strlen (bytes));
}

/** Whether JSON text nests arrays and objects at most maxDepth levels deep. JUCE's JSON parser
    recurses once per level with no limit of its own, so text from outside is checked with this
    before it is parsed. Brackets inside strings do not count. */
inline bool jsonNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return true;
}
} // namespace qm
