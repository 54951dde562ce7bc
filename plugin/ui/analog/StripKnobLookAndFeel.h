#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::analog
{
/** Draws rotary sliders from a knob filmstrip named in the slider's properties:
      "qm_strip"      image name of the strip (looked up with getPackImage)
      "qm_frames"     frames in the strip (default 45; below 1 counts as 1)
      "qm_spin_clip"  radius of a centre disc that turns continuously between frames, as a
                      fraction of half the knob's width (0 or less: no disc, frames crossfade)
      "qm_sweep_deg"  the knob's whole rotation from first to last frame (default 270; disc only)
    The slider's own start and end angles are not used: the sweep belongs to the pictures. The
    value bubble of a dragged knob is drawn here too, in the colours of the editor's chrome. */
class StripKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StripKnobLookAndFeel();

    static constexpr int defaultFrames = 45;
    static constexpr double defaultSweepDegrees = 270.0;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosition,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Font getSliderPopupFont (juce::Slider& slider) override;
    /** The value bubble of a dragged knob always sits above it, clear of the finger's knob. */
    int getSliderPopupPlacement (juce::Slider& slider) override;
};

/** The frame a disc knob shows at a slider position and the angle its disc turns from that
    frame: the nearest frame (halves to even) and the rest of the way as rotation. */
struct DiscFrame
{
    int frame = 0;
    float residualRadians = 0.0f;
};
DiscFrame discFrameAt (float sliderPosition, int frames, double sweepDegrees);
} // namespace qm::analog
