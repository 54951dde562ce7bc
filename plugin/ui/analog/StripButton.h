#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::analog
{
/** A push button drawn from a two-frame strip (0 unlit, 1 lit) whose face sinks when pressed
    and, when lit, looks pushed in. It never toggles itself: the owner sets its toggle state
    (usually from a parameter) and reacts to onClick. The name, when not empty, is printed on
    the lit face. */
class StripButton : public juce::Button, private juce::Timer
{
public:
    /** imageName must outlive the button (a string literal). litArea is in fractions of the
        button's width and height. */
    StripButton (const juce::String& name, const char* imageName, juce::Rectangle<float> litArea);
    ~StripButton() override;

    /** The animated lit amount, 0..1. */
    float getLight() const noexcept { return light; }

    /** The modifier keys held at the latest click (for Shift-click choices in onClick). */
    juce::ModifierKeys getClickModifiers() const noexcept { return clickModifiers; }

    void timerCallback() override;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    using juce::Button::clicked;
    void clicked (const juce::ModifierKeys& modifiers) override;

private:
    float targetLight() const { return getToggleState() ? 1.0f : 0.0f; }
    void paintLitFace (juce::Graphics& g, juce::Rectangle<float> face, bool highlighted, bool down);

    const char* imageName;
    juce::Rectangle<float> litArea;
    float light = 0.0f;
    juce::ModifierKeys clickModifiers;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripButton)
};
} // namespace qm::analog
