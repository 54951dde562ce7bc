#pragma once

// The few newer JUCE calls this code wants, written the JUCE 7.0.5 way. Each helper names the
// gap it covers.
#include <juce_graphics/juce_graphics.h>

namespace qm::compat
{
/** JUCE 7 has no FontOptions: a font of a typeface at a height. Never restyle the result
    (boldened or withStyle would swap in the default face for a memory typeface). */
inline juce::Font fontFromTypeface (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}

/** The plain fallback when an interface face is missing: the default face, bold, narrowed. */
inline juce::Font fallbackUiFont (float height)
{
    return juce::Font (height, juce::Font::bold).withHorizontalScale (0.82f);
}

/** JUCE 7 has no GlyphArrangement::getStringWidth. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

/** JUCE 7 has no JSON::FormatOptions: the multi-line form with 15 significant digits.
    Non-ASCII characters come out as \uXXXX escapes. */
inline juce::String toMultiLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}

/** Result codes of a drawn two-button AlertWindow in JUCE 7: 1 is the first button; the second
    button and Escape both give 0. */
enum class TwoButtonChoice
{
    first,
    secondOrDismissed
};

inline TwoButtonChoice twoButtonChoiceFromResult (int result)
{
    return result == 1 ? TwoButtonChoice::first : TwoButtonChoice::secondOrDismissed;
}
} // namespace qm::compat
