#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::analog
{
/** A lever switch drawn from a nine-frame strip (0 off, 8 on). A click flips it; a drag up or
    to the right by more than 8 % of its height turns it on, down or to the left off, once per
    press. State changes notify synchronously, so onClick and onStateChange see the new state.

    A click reports two click messages: JUCE's own release (state still old), then the flip
    (new state). Owners that write a parameter only when the value differs (as JUCE's
    attachments do) therefore make one host gesture per click. */
class StripToggle : public juce::Button, private juce::Timer
{
public:
    static constexpr int frames = 9;

    /** imageName must outlive the toggle (a string literal). */
    StripToggle (const juce::String& name, const char* imageName);
    ~StripToggle() override;

    /** The animated lever, 0 (off) .. 1 (on). */
    float getLeverPosition() const noexcept { return leverPosition; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    float targetPosition() const { return getToggleState() ? 1.0f : 0.0f; }

    const char* imageName;
    float leverPosition = 1.0f;
    bool dragFlipped = false;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripToggle)
};
} // namespace qm::analog
