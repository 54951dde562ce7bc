/*
 * Blends the lit frame over the dark one by brightness, which a steady 33 ms timer moves 18 % of
 * the remaining way towards target: 1, 0.82, 0.67.
 */
#include "StripLamp.h"

#include "Filmstrip.h"
#include "plugin/assets/Resources.h"

namespace qm::analog
{
StripLamp::StripLamp()
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

StripLamp::~StripLamp()
{
    stopTimer();
}

void StripLamp::paint (juce::Graphics& g)
{
    const auto strip = getPackImage (imageName);
    const auto area = getLocalBounds().toFloat();
    drawStripFrame (g, strip, 2, 0, area, 1.0f);
    if (brightness > 0.002f)
        drawStripFrame (g, strip, 2, 1, area, juce::jlimit (0.0f, 1.0f, brightness));
}

void StripLamp::timerCallback()
{
    // Close enough counts as arrived, so a settled lamp stops repainting.
    if (std::abs (target - brightness) < 0.002f)
        return;
    brightness += (target - brightness) * 0.18f;
    repaint();
}
} // namespace qm::analog
