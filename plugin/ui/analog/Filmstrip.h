#pragma once

#include <juce_graphics/juce_graphics.h>

// A filmstrip is one image holding n frames of equal height stacked top to bottom; frame 0 is
// the rest state (off, minimum). Rows left over by the integer division are never shown.
namespace qm::analog
{
/** Draws frame k (clamped to the strip) stretched into dest at the given opacity. Draws nothing
    for an invalid image or n <= 0. */
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frames, int frame, juce::Rectangle<float> dest,
                     float opacity);

/** Draws the strip at a fractional position 0..1: the frame below it, and the next frame over it
    at the fractional part as opacity, so a knob moves smoothly between photographed frames. */
void drawStripPosition (juce::Graphics& g, const juce::Image& strip, int frames, float position,
                        juce::Rectangle<float> dest);
} // namespace qm::analog
