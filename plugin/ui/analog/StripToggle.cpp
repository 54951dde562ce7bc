/*
 * Turns clicks and drags into state changes and animates a lever after them. mouseDown clears
 * dragFlipped, a long enough drag sets it, and a release inside the button flips the state if it
 * is still clear. A paint that finds the lever away from the state starts the timer, which runs
 * until the lever arrives.
 */
#include "StripToggle.h"

#include "Filmstrip.h"
#include "plugin/assets/Resources.h"

namespace qm::analog
{
StripToggle::StripToggle (const juce::String& name, const char* image)
    : juce::Button (name)
    , imageName (image)
{
    setClickingTogglesState (false);
}

StripToggle::~StripToggle()
{
    stopTimer();
}

void StripToggle::mouseDown (const juce::MouseEvent& e)
{
    dragFlipped = false;
    juce::Button::mouseDown (e);
}

void StripToggle::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);
    if (dragFlipped)
        return;

    const int dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    // The longer axis decides: 3 pixels right and 10 up give 10, which on a height of 60 passes
    // the threshold of 4.8 and means on.
    const int d = std::abs (dy) < std::abs (dx) ? dx : -dy; // up is positive
    if ((float) std::abs (d) > 0.08f * (float) getHeight())
    {
        // Set even when the state already matches, so that the release does not flip it.
        dragFlipped = true;
        if ((d > 0) != getToggleState())
            setToggleState (d > 0, juce::sendNotificationSync);
    }
}

void StripToggle::mouseUp (const juce::MouseEvent& e)
{
    // Listeners called from here may delete the toggle, so members are used again only after a
    // check.
    juce::Component::SafePointer<StripToggle> self (this);
    juce::Button::mouseUp (e);
    if (self == nullptr)
        return;

    const bool inside = e.position.x >= 0.0f && e.position.x < (float) getWidth() && e.position.y >= 0.0f
                        && e.position.y < (float) getHeight();
    if (!dragFlipped && inside)
        setToggleState (!getToggleState(), juce::sendNotificationSync);
    if (self != nullptr)
        dragFlipped = false;
}

void StripToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float target = targetPosition();
    if (!initialised)
    {
        leverPosition = target;
        initialised = true;
    }
    else if (std::abs (leverPosition - target) > 0.001f && !isTimerRunning())
    {
        startTimer (16);
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    drawStripPosition (g, getPackImage (imageName), frames, leverPosition, {0.0f, 0.0f, w, h});

    if (highlighted && !down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 13));
        g.fillEllipse (0.24f * w, 0.24f * w, 0.52f * w, h - 0.48f * w);
    }
}

void StripToggle::timerCallback()
{
    const float target = targetPosition();
    // At most 0.28 a tick, so off to on takes four: 0.28, 0.56, 0.84, 1.
    leverPosition += juce::jlimit (-0.28f, 0.28f, target - leverPosition);
    if (std::abs (leverPosition - target) < 0.001f)
    {
        leverPosition = target;
        stopTimer();
    }
    repaint();
}
} // namespace qm::analog
