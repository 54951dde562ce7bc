#include "support/WidgetTestSupport.h"
#include "plugin/assets/Resources.h"
#include "plugin/ui/ChromePalette.h"
#include "plugin/ui/analog/Filmstrip.h"
#include "plugin/ui/analog/PanelParts.h"
#include "plugin/ui/analog/ReversedSlider.h"
#include "plugin/ui/analog/StripKnobLookAndFeel.h"

#include <gtest/gtest.h>

using namespace qm::analog;
using qm::test::grey;
using qm::test::render;

// The strips of fixtures/strips: frame k is a flat grey of 5k; the knob strip has three white
// rows after its 45 frames that must never show.
namespace
{
constexpr int side = 8; // one frame drawn at its own size, so no resampling mixes greys

juce::Image drawAtPosition (const char* strip, int frames, float position)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    drawStripPosition (g, qm::getPackImage (strip), frames, position, {0, 0, (float) side, (float) side});
    return image;
}

/** A knob drawn by the look-and-feel at a slider position, as a panel sets it up. */
struct Knob
{
    Knob (int frames, double spinClip)
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.getProperties().set ("qm_strip", "grey_knob45.png");
        slider.getProperties().set ("qm_frames", frames);
        slider.getProperties().set ("qm_spin_clip", spinClip);
        slider.setLookAndFeel (&look);
        slider.setBounds (0, 0, side, side);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }

    int greyAt (double position)
    {
        slider.setValue (position, juce::dontSendNotification);
        auto image = render (slider);
        return grey (image, side / 2, side / 2);
    }

    StripKnobLookAndFeel look;
    juce::Slider slider;
};
} // namespace

TEST (Filmstrip, ShowsTheFrameBelowAndCrossfadesTheNextByTheFraction)
{
    const struct
    {
        float position;
        float expectedGrey;
    } cases[] = {
        {0.0f, 0.0f},
        {0.5f, 110.0f},                   // exactly frame 22
        {0.51f, 110.0f + 0.44f * 5.0f},   // frame 22, frame 23 over it at 0.44
        {(22.0f + 0.02f) / 44.0f, 110.0f}, // a fraction of 0.02 draws no second frame
        {(22.0f + 0.03f) / 44.0f, 110.15f},
        {1.0f, 220.0f},                   // the last frame, never the rows after it
        {1.7f, 220.0f},
        {-0.4f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (grey (drawAtPosition ("grey_knob45.png", 45, c.position), 4, 4), c.expectedGrey, 1.2f)
            << "position " << c.position;
}

TEST (Filmstrip, FrameIndexIsClampedAndBadStripsDrawNothing)
{
    const auto strip = qm::getPackImage ("grey_toggle9.png");
    ASSERT_TRUE (strip.isValid());
    for (auto [frame, expected] : {std::pair{-3, 0}, {4, 20}, {8, 40}, {20, 40}})
    {
        juce::Image image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (image);
        drawStripFrame (g, strip, 9, frame, {0, 0, (float) side, (float) side}, 1.0f);
        EXPECT_EQ (grey (image, 4, 4), expected) << "frame " << frame;
    }

    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    drawStripFrame (g, strip, 0, 0, {0, 0, (float) side, (float) side}, 1.0f);
    drawStripFrame (g, juce::Image(), 9, 0, {0, 0, (float) side, (float) side}, 1.0f);
    EXPECT_EQ (image.getPixelAt (4, 4).getAlpha(), 0);
}

TEST (StripKnob, WithoutADiscCrossfadesFramesAsTheSliderMoves)
{
    Knob knob (45, 0.0);
    EXPECT_EQ (knob.greyAt (0.5), 110);
    EXPECT_NEAR (knob.greyAt (0.51), 112, 1);
    EXPECT_EQ (knob.greyAt (1.0), 220);
}

TEST (StripKnob, OneFrameOrNoneShowsTheWholeImage)
{
    for (int frames : {0, 1})
    {
        Knob knob (frames, 0.655);
        knob.slider.setBounds (0, 0, side, 363);
        knob.slider.setValue (0.9, juce::dontSendNotification);
        auto image = render (knob.slider);
        EXPECT_EQ (grey (image, 4, 2), 0) << frames;     // the strip's top...
        EXPECT_EQ (grey (image, 4, 361), 255) << frames; // ...down to its last rows
    }
}

TEST (StripKnob, WithADiscShowsTheNearestFrameAndTurnsTheRest)
{
    const double degreesPerFrame = 270.0 / 44.0;
    const struct
    {
        float position;
        int frame;
        double residualDegrees;
    } cases[] = {
        {22.0f / 44.0f, 22, 0.0},
        {22.5f / 44.0f, 22, 0.5 * degreesPerFrame},  // halves round to even: down, turned forward
        {23.5f / 44.0f, 24, -0.5 * degreesPerFrame}, // up, turned back
        {22.7f / 44.0f, 23, -0.3 * degreesPerFrame},
        {1.0f, 44, 0.0},
        {-1.0f, 0, 0.0},
    };
    for (const auto& c : cases)
    {
        const auto disc = discFrameAt (c.position, 45, 270.0);
        EXPECT_EQ (disc.frame, c.frame) << c.position;
        EXPECT_NEAR (juce::radiansToDegrees (disc.residualRadians), c.residualDegrees, 1.0e-3) << c.position;
    }

    Knob knob (45, 0.655);
    EXPECT_EQ (knob.greyAt (22.7 / 44.0), 115); // one frame, no crossfade
}

TEST (StripKnob, ValueBubbleAlwaysSitsAbove)
{
    Knob knob (45, 0.0);
    EXPECT_EQ (knob.look.getSliderPopupPlacement (knob.slider), juce::BubbleComponent::above);
}

TEST (StripKnob, ValueBubbleWearsTheChromeColours)
{
    // A knob dragged on its panel shows its value in a bubble that the knob's look draws.
    juce::Component panel;
    panel.setSize (200, 200);
    Knob knob (45, 0.0);
    panel.addAndMakeVisible (knob.slider);
    knob.slider.setBounds (80, 140, 40, 40);
    knob.slider.setPopupDisplayEnabled (true, false, &panel);
    qm::test::MouseScript (knob.slider).press ({20.0f, 20.0f});

    juce::Component* bubble = nullptr;
    for (auto* child : panel.getChildren())
        if (dynamic_cast<juce::BubbleComponent*> (child) != nullptr)
            bubble = child;
    ASSERT_NE (bubble, nullptr);
    ASSERT_LT (bubble->getBottom(), knob.slider.getBottom());

    // Without its soft shadow, which shows through the body; then down the bubble's middle to its
    // dark edge and a little further: the body, above the text.
    bubble->setComponentEffect (nullptr);
    const auto image = render (panel, juce::Colours::white);
    const int x = bubble->getBounds().getCentreX();
    int top = bubble->getY();
    while (top < bubble->getBottom() && image.getPixelAt (x, top).getBrightness() > 0.5f)
        ++top;
    ASSERT_LT (top, bubble->getBottom()) << "no bubble drawn";
    const auto body = juce::Colours::white.overlaidWith (juce::Colour (qm::ui::chrome::bubbleBackground));
    const auto seen = image.getPixelAt (x, top + 3);
    EXPECT_NEAR (seen.getRed(), body.getRed(), 3) << seen.toString();
    EXPECT_NEAR (seen.getGreen(), body.getGreen(), 3) << seen.toString();
    EXPECT_NEAR (seen.getBlue(), body.getBlue(), 3) << seen.toString();
    // The bubble writes the value in the colour the slider finds for tooltip text.
    EXPECT_EQ (knob.slider.findColour (juce::TooltipWindow::textColourId, true), juce::Colour (qm::ui::chrome::menuText));
}

TEST (ReversedSlider, RunsTheRangeBackwardsWithTheSameMapping)
{
    const struct
    {
        const char* what;
        juce::NormalisableRange<double> range;
    } ranges[] = {
        {"plain", {0.0, 1000.0}},
        {"skewed", {20.0, 800.0, 0.0, 0.3}},
        {"symmetric skew", {-24.0, 24.0, 0.0, 0.5, true}},
        {"custom", juce::NormalisableRange<double> (
                       50.0, 1100.0, [] (double s, double e, double p) { return s * std::pow (e / s, p); },
                       [] (double s, double e, double v) { return std::log (v / s) / std::log (e / s); })},
    };
    for (const auto& r : ranges)
    {
        juce::Slider normal;
        ReversedSlider reversed;
        normal.setNormalisableRange (r.range);
        reversed.setNormalisableRange (r.range);
        for (double p : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0})
        {
            EXPECT_NEAR (reversed.proportionOfLengthToValue (p), normal.proportionOfLengthToValue (1.0 - p), 1.0e-9)
                << r.what << " at " << p;
            const double v = normal.proportionOfLengthToValue (p);
            EXPECT_NEAR (reversed.valueToProportionOfLength (v), 1.0 - p, 1.0e-9) << r.what << " at " << p;
        }
        EXPECT_NEAR (reversed.proportionOfLengthToValue (-0.5), r.range.end, 1.0e-9) << r.what;
        EXPECT_NEAR (reversed.proportionOfLengthToValue (1.5), r.range.start, 1.0e-9) << r.what;
    }

    ReversedSlider plain;
    plain.setRange (0.0, 1000.0);
    EXPECT_DOUBLE_EQ (plain.proportionOfLengthToValue (0.0), 1000.0);
    EXPECT_DOUBLE_EQ (plain.proportionOfLengthToValue (1.0), 0.0);
}

TEST (ScaledPlate, StretchesThePictureOverTheAreaAndSkipsAMissingOne)
{
    juce::Image image (juce::Image::ARGB, 16, 40, true);
    {
        juce::Graphics g (image);
        ScaledPlate plate ("grey_toggle9.png"); // 8 x 72: nine bands
        plate.paint (g, {0, 0, 16, 36});
        plate.paint (g, {0, 0, 16, 36}); // from the scaled copy
        ScaledPlate missing ("no_such_picture.png");
        missing.paint (g, {0, 36, 16, 4});
    }
    EXPECT_EQ (grey (image, 8, 1), 0);
    EXPECT_EQ (grey (image, 8, 34), 40); // the last band at the bottom of the area
    EXPECT_EQ (image.getPixelAt (8, 38).getAlpha(), 0);
}

TEST (PanelPictures, KeepsEveryPictureCachedWhileThePanelLives)
{
    const std::vector<const char*> names {"grey_knob45.png", "grey_toggle9.png", "no_such_picture.png",
                                          "grey_button2.png", "qm11_lamp.png"};
    // Holders of a picture: the cache, the copy asked for here and, while it lives, the panel's set.
    auto holders = [] (const char* name) { return qm::getPackImage (name).getReferenceCount(); };
    {
        PanelPictures pictures (names);
        EXPECT_EQ (pictures.size(), 5);
        juce::ImageCache::releaseUnusedImages();
        for (const char* name : {"grey_knob45.png", "grey_toggle9.png", "grey_button2.png", "qm11_lamp.png"})
            EXPECT_EQ (holders (name), 3) << name;
    }
    EXPECT_EQ (holders ("grey_knob45.png"), 2);
}
