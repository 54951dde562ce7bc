/*
 * Renders a rotary slider from the strip its properties name, in one of two ways. Without a centre
 * disc, drawStripPosition gets the slider position as it is. With one, discFrameAt splits the
 * position into a nearest frame and a leftover angle; that frame is drawn whole, then again,
 * turned, inside a circle.
 */
#include "StripKnobLookAndFeel.h"

#include "Filmstrip.h"
#include "plugin/assets/Resources.h"
#include "plugin/ui/ChromePalette.h"

#include <cmath>

namespace qm::analog
{
DiscFrame discFrameAt (float sliderPosition, int frames, double sweepDegrees)
{
    const int n = juce::jmax (1, frames);
    // Position 0.51 with 45 frames over 270 degrees gives f = 22.44, so frame 22 and 0.44 of a
    // 6.14-degree step: about 2.7 degrees, or 0.047 radians. The turn stays within half a step
    // either way; a single frame has none.
    const double f = (double) (n - 1) * juce::jlimit (0.0, 1.0, (double) sliderPosition);
    const int q = juce::jlimit (0, n - 1, (int) std::nearbyint (f));
    const double perFrame = n > 1 ? juce::degreesToRadians (sweepDegrees) / (double) (n - 1) : 0.0;
    return {q, (float) ((f - (double) q) * perFrame)};
}

StripKnobLookAndFeel::StripKnobLookAndFeel()
{
    using namespace qm::ui::chrome;
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (bubbleBackground));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (chromeBlack));
    // The bubble writes the value in the slider's tooltip text colour.
    setColour (juce::TooltipWindow::textColourId, juce::Colour (menuText));
}

void StripKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosition, float, float, juce::Slider& slider)
{
    const auto& props = slider.getProperties();
    const int frames = juce::jmax (1, (int) props.getWithDefault ("qm_frames", defaultFrames));
    const double spinClip = props.getWithDefault ("qm_spin_clip", 0.0);
    const double sweep = props.getWithDefault ("qm_sweep_deg", defaultSweepDegrees);
    // The temporary string lives to the end of this statement, so the pointer holds during the
    // lookup.
    const auto strip = getPackImage (props["qm_strip"].toString().toRawUTF8());
    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);

    if (spinClip <= 0.0 || frames < 2)
    {
        drawStripPosition (g, strip, frames, sliderPosition, area);
        return;
    }

    const auto disc = discFrameAt (sliderPosition, frames, sweep);
    drawStripFrame (g, strip, frames, disc.frame, area, 1.0f);
    // Too small a turn to see, so the second draw is saved.
    if (std::abs (disc.residualRadians) <= 0.0001f)
        return;

    // Only the centre disc turns between frames; the skirt and its markings stay on the frame.
    const auto centre = area.getCentre();
    // A clip of 0.6 on a knob 100 pixels wide gives a radius of 30.
    const float radius = (float) spinClip * area.getWidth() * 0.5f;
    juce::Path discPath;
    discPath.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (discPath);
    g.addTransform (juce::AffineTransform::rotation (disc.residualRadians, centre.x, centre.y));
    drawStripFrame (g, strip, frames, disc.frame, area, 1.0f);
}

juce::Font StripKnobLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return getUiFont (15.0f, 1);
}

int StripKnobLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}
} // namespace qm::analog
