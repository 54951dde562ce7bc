#pragma once

#include <juce_graphics/juce_graphics.h>

// QM Harbor's own drawing over the shared picture lookup (plugin/assets): pictures as
// single-colour silhouettes, and the two-part logo. QM Harbor embeds no pack; a pack file in
// "Resources" two folders above the program is used when one is installed.
namespace qmh
{
/** Draws the named picture fitted and centred in the area, using only its alpha, in the colour.
    Draws nothing when the picture is missing. */
void drawPackImage (juce::Graphics&, const char* fileName, juce::Rectangle<float> area, juce::Colour);

/** Draws the emblem and the word mark below it, top centre at the point, and returns the
    rectangle the logo takes (720 / 2000 of the width high). */
juce::Rectangle<float> drawLogo (juce::Graphics&, juce::Point<float> topCentre, float width, juce::Colour);

/** An embedded picture by its resource name ("banner_jpg", "thumb_qm11_png"), decoded once
    through the image cache; invalid when missing or undecodable. */
juce::Image embeddedPicture (const juce::String& resourceName);
} // namespace qmh
