#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Rendering and synthesised mouse input for widget tests, all headless.
namespace qm::test
{
/** The component painted (with its children) over a flat background. */
inline juce::Image render (juce::Component& c, juce::Colour background = juce::Colours::white)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

/** The red channel of a pixel: the grey level for the synthetic strips. */
inline int grey (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getRed();
}

/** Mouse events as JUCE's mouse source would deliver them to one component. */
class MouseScript
{
public:
    explicit MouseScript (juce::Component& target) : component (target) {}

    void press (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        downAt = at;
        downMods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        dragged = false;
        component.mouseDown (event (at, downMods));
    }

    void dragTo (juce::Point<float> at)
    {
        dragged = dragged || at.getDistanceFrom (downAt) > 2.0f;
        component.mouseDrag (event (at, downMods));
    }

    void release (juce::Point<float> at) { component.mouseUp (event (at, downMods.withoutMouseButtons())); }

    void click (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        press (at, mods);
        release (at);
    }

private:
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &component, &component, now, downAt, now, 1, dragged);
    }

    juce::Component& component;
    juce::Point<float> downAt;
    juce::ModifierKeys downMods;
    bool dragged = false;
};

/** Sets a parameter's plain value as the plug-in itself would (no gesture). */
inline void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plainValue)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

inline float plainValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue (id)->load();
}

/** The host moves a parameter: the value and the listeners, no gesture. */
inline void automate (juce::AudioProcessorValueTreeState& tree, const char* id, float plainValue)
{
    auto* p = tree.getParameter (id);
    p->setValue (p->convertTo0to1 (plainValue));
    p->sendValueChangedMessageToListeners (p->getValue());
}

/** Counts a parameter's host gestures and value changes, as a host sees them. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0, ends = 0, changes = 0;

private:
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};
} // namespace qm::test
