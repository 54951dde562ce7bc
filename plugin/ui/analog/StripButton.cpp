/*
 * Paints a push button from an unlit strip frame, a lit frame faded over it, and face shading with
 * the name on top. The owner's toggle state is the target: a paint that finds the light away from
 * it starts the timer, whose ticks move the light and repaint until both agree.
 */
#include "StripButton.h"

#include "Filmstrip.h"
#include "plugin/assets/Resources.h"

namespace qm::analog
{
StripButton::StripButton (const juce::String& name, const char* image, juce::Rectangle<float> area)
    : juce::Button (name)
    , imageName (image)
    , litArea (area)
{
    setClickingTogglesState (false);
}

StripButton::~StripButton()
{
    stopTimer();
}

void StripButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float target = targetLight();
    // The first paint shows the owner's state at once; later changes fade.
    if (!initialised)
    {
        light = target;
        initialised = true;
    }
    else if (std::abs (light - target) > 0.001f && !isTimerRunning())
    {
        startTimer (16);
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    // A press shifts the strip and the lit face down together by 1.5 % of the height, 0.9 pixels
    // for a height of 60.
    const float dy = down ? 0.015f * h : 0.0f;
    const juce::Rectangle<float> frameArea (0.0f, dy, w, h);
    const auto strip = getPackImage (imageName);
    drawStripFrame (g, strip, 2, 0, frameArea, 1.0f);
    if (light > 0.001f && strip.isValid())
        drawStripFrame (g, strip, 2, 1, frameArea, light);

    const juce::Rectangle<float> face (w * litArea.getX(), h * litArea.getY() + dy, w * litArea.getWidth(),
                                       h * litArea.getHeight());
    paintLitFace (g, face, highlighted, down);
}

void StripButton::paintLitFace (juce::Graphics& g, juce::Rectangle<float> face, bool highlighted, bool down)
{
    const float lx = face.getX(), ly = face.getY(), lw = face.getWidth(), lh = face.getHeight();

    if (down || highlighted)
    {
        g.setColour (down ? juce::Colours::black.withAlpha ((juce::uint8) 46)
                          : juce::Colours::white.withAlpha ((juce::uint8) 13));
        const float inset = 0.06f * lh;
        // The lower limit of zero keeps the pad's size valid on a face narrower than its two
        // insets.
        const juce::Rectangle<float> pad (lx + inset, ly + inset, juce::jmax (0.0f, lw - 2.0f * inset),
                                          juce::jmax (0.0f, lh - 2.0f * inset));
        g.fillRoundedRectangle (pad, 0.12f * lh);
    }

    if (light > 0.001f)
    {
        // A lit key sits deeper in the bank: darker overall, shadowed from the top and left edges.
        g.setColour (juce::Colours::black.withAlpha (0.3f * light));
        g.fillRect (face);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f * light), lx, ly,
                                                 juce::Colours::transparentBlack, lx, ly + 0.45f * lh, false));
        g.fillRect (face);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f * light), lx, ly,
                                                 juce::Colours::transparentBlack, lx + 0.35f * lw, ly, false));
        g.fillRect (face);
    }

    if (getName().isNotEmpty())
    {
        g.setFont (getUiFont (0.5f * lh, 1).withExtraKerningFactor (0.06f));
        g.setColour (juce::Colour (0xd1d8d0bc).interpolatedWith (juce::Colour (0xdb2c1505), light));
        g.drawText (getName(), face, juce::Justification::centred, false);
    }
}

void StripButton::clicked (const juce::ModifierKeys& modifiers)
{
    // Stored before the base call because JUCE runs onClick after clicked, and the handler may ask
    // for these keys.
    clickModifiers = modifiers;
    juce::Button::clicked (modifiers);
}

void StripButton::timerCallback()
{
    const float target = targetLight();
    // From 0 the light goes to 0.35, then 0.58, and after 11 ticks it is within 0.01 of 1, where
    // it snaps to the target. The exact landing keeps paintButton from starting the timer again.
    light += (target - light) * 0.35f;
    if (std::abs (light - target) < 0.01f)
    {
        light = target;
        stopTimer();
    }
    repaint();
}
} // namespace qm::analog
