#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::analog
{
/** The power lamp: a two-frame strip (0 dark, 1 lit) that fades towards its target. It starts
    fully lit and takes no mouse clicks. */
class StripLamp : public juce::Component, private juce::Timer
{
public:
    static constexpr const char* imageName = "qm11_lamp.png";

    StripLamp();
    ~StripLamp() override;

    /** 1 for on, 0 for off; written by the owner. */
    float target = 1.0f;

    float getBrightness() const noexcept { return brightness; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    float brightness = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripLamp)
};
} // namespace qm::analog
