/*
 * Cuts single frames out of a vertical strip and paints them. drawStripPosition turns a position
 * into two neighbouring frames and paints them through drawStripFrame, the lower one opaque and
 * the upper one blended on top when it adds enough to see. An unusable strip or frame count paints
 * nothing.
 */
#include "Filmstrip.h"

#include <cmath>

namespace qm::analog
{
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, int frames, int frame, juce::Rectangle<float> dest,
                     float opacity)
{
    if (!strip.isValid() || frames <= 0)
        return;

    const int frameHeight = strip.getHeight() / frames;
    if (frameHeight <= 0)
        return;
    const int k = juce::jlimit (0, frames - 1, frame);
    const auto band = strip.getClippedImage ({0, k * frameHeight, strip.getWidth(), frameHeight});

    g.setOpacity (opacity);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (band, dest, juce::RectanglePlacement::stretchToFit);
    g.setOpacity (1.0f);
}

void drawStripPosition (juce::Graphics& g, const juce::Image& strip, int frames, float position,
                        juce::Rectangle<float> dest)
{
    if (frames <= 0)
        return;

    // Over 64 frames, 0.5 gives x = 31.5: frame 31 opaque, then frame 32 at half opacity. At 1
    // both are frame 63, so nothing is blended.
    const float x = (float) (frames - 1) * juce::jlimit (0.0f, 1.0f, position);
    const int below = juce::jlimit (0, frames - 1, (int) std::floor (x));
    drawStripFrame (g, strip, frames, below, dest, 1.0f);

    const int above = juce::jmin (frames - 1, below + 1);
    const float fraction = x - (float) below;
    // Below 2 % the blend is invisible; skipping it saves a second resampled draw.
    if (above != below && fraction > 0.02f)
        drawStripFrame (g, strip, frames, above, dest, fraction);
}
} // namespace qm::analog
