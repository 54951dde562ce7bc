/*
 * Presses, drags and paints the toggle, push button and lamp without a window or a running timer,
 * and checks state, host gestures and grey levels. BoundToggle ties a toggle to a bool parameter
 * through a JUCE attachment, so a scripted mouse action travels from the widget to the parameter
 * and is counted by the gesture counter. The paint tests read single pixels, where frame 0 is grey
 * 0, frame 1 grey 5 and frame 8 grey 40, so a grey level tells which frame was drawn. For the
 * toggle and button, the first render adopts the current state at once; later state changes
 * animate through timerCallback.
 */
#include "support/WidgetTestSupport.h"
#include "plugin/ui/analog/StripButton.h"
#include "plugin/ui/analog/StripLamp.h"
#include "plugin/ui/analog/StripToggle.h"

#include "support/SilentProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

using namespace qm::analog;
using qm::test::GestureCounter;
using qm::test::grey;
using qm::test::MouseScript;
using qm::test::render;

namespace
{
/** The least a host needs to see gestures: one bool parameter in a tree. */
struct SwitchProcessor : qm::test::SilentProcessor
{
    SwitchProcessor()
        : SilentProcessor ("T"), parameters (*this, nullptr, "T",
                      {std::make_unique<juce::AudioParameterBool> (juce::ParameterID {"on", 1}, "On", false)})
    {
    }

    // Built with a reference to the processor, which therefore has to outlive it; as a member it
    // is destroyed before the base class.
    juce::AudioProcessorValueTreeState parameters;
};

/** A 100 x 100 toggle bound to the bool parameter, as a panel binds its levers. */
struct BoundToggle
{
    // The attachment is made in the body, after the toggle has its size, and takes over the
    // parameter's current value. A JUCE button also has to be visible before it will enter its
    // down state.
    BoundToggle()
    {
        toggle.setBounds (0, 0, 100, 100);
        toggle.setVisible (true);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters,
                                                                                              "on", toggle);
        toggle.onClick = [this] { ++clicks; };
    }

    // Reads the parameter and not the widget, so a test can tell a flipped lever from a value that
    // reached the host. The raw value is 0 or 1, and 0.5 separates them.
    bool isOn() const { return processor.parameters.getRawParameterValue ("on")->load() > 0.5f; }

    // Order matters here: members are destroyed in reverse, so the attachment and the counter let
    // go before the toggle and the processor they refer to are gone.
    SwitchProcessor processor;
    StripToggle toggle {"Power", "grey_toggle9.png"};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    GestureCounter gestures {*processor.parameters.getParameter ("on")};
    MouseScript mouse {toggle};
    int clicks = 0;
};
} // namespace

TEST (StripToggle, ClickFlipsOnceAndTheHostSeesOneGesture)
{
    BoundToggle t;
    t.mouse.click ({50, 50});
    EXPECT_TRUE (t.toggle.getToggleState());
    EXPECT_TRUE (t.isOn());
    EXPECT_EQ (t.clicks, 2); // JUCE's release and the flip each report a click...
    EXPECT_EQ (t.gestures.begins, 1); // ...but only the flip changes the value
    EXPECT_EQ (t.gestures.ends, 1);

    // An off-centre point shows that a click flips wherever it lands inside the toggle, not
    // according to the half that was hit.
    t.mouse.click ({10, 90});
    EXPECT_FALSE (t.isOn());
    EXPECT_EQ (t.gestures.begins, 2);
}

TEST (StripToggle, DragsSetTheStateOncePerPressAndTheReleaseKeepsIt)
{
    const struct
    {
        const char* what;
        bool startOn;
        // Presses start at (50, 50) on a 100 x 100 toggle, so 8 % is 8 pixels: y = 41 is a drag up
        // by 9, while y = 42 is exactly 8 and stays a click. Up and right mean on, down and left
        // mean off.
        juce::Point<float> to;
        bool endOn;
        int gestures;
    } cases[] = {
        {"up by more than 8 %", false, {50, 41}, true, 1},
        {"up when already on", true, {50, 41}, true, 0},
        {"down", true, {50, 59}, false, 1},
        {"right", false, {59, 52}, true, 1},
        {"left", true, {41, 48}, false, 1},
        {"up by 8 % exactly is a click", false, {50, 42}, true, 1},
        {"down by 8 % exactly is a click", true, {50, 58}, false, 1},
    };
    for (const auto& c : cases)
    {
        BoundToggle t;
        // Sets the starting state from the host's side, which moves the toggle through its
        // attachment.
        t.processor.parameters.getParameter ("on")->setValueNotifyingHost (c.startOn ? 1.0f : 0.0f);
        // Taken after the starting state is set, so the difference counts what the press itself
        // caused.
        const int before = t.gestures.begins;
        t.mouse.press ({50, 50});
        t.mouse.dragTo (c.to);
        t.mouse.dragTo ({50, 50}); // back over the start: a press flips at most once
        t.mouse.dragTo (c.to);
        t.mouse.release (c.to);
        // The widget and the parameter are checked separately, since a lever that moved without
        // telling the host would pass the first check and fail the second.
        EXPECT_EQ (t.toggle.getToggleState(), c.endOn) << c.what;
        EXPECT_EQ (t.isOn(), c.endOn) << c.what;
        EXPECT_EQ (t.gestures.begins - before, c.gestures) << c.what;
    }
}

TEST (StripToggle, ReleaseOutsideWithoutADragLeavesItAlone)
{
    BoundToggle t;
    t.mouse.press ({50, 50});
    t.mouse.release ({150, 50});
    t.mouse.press ({50, 50});
    // Bounds are half open: a width of 100 covers x from 0 up to but not including 100.
    t.mouse.release ({100, 50}); // the right edge is outside
    EXPECT_FALSE (t.toggle.getToggleState());
    EXPECT_EQ (t.gestures.begins, 0);
}

TEST (StripToggle, HostAutomationMovesTheLeverWithoutAGesture)
{
    BoundToggle t;
    auto* parameter = t.processor.parameters.getParameter ("on");
    // Sets the value and then tells the listeners, with no begin or end of a gesture. The toggle
    // has to follow without reporting a change of its own back to the host.
    parameter->setValue (1.0f);
    parameter->sendValueChangedMessageToListeners (1.0f);
    EXPECT_TRUE (t.toggle.getToggleState());
    EXPECT_EQ (t.gestures.begins, 0);
}

TEST (StripToggle, FirstPaintShowsTheStateThenTheLeverTravelsInFourTicks)
{
    StripToggle toggle ("Power", "grey_toggle9.png");
    toggle.setBounds (0, 0, 20, 20);
    toggle.setToggleState (false, juce::dontSendNotification);
    // The first render fixes the lever at the current state, so opening an editor shows no
    // movement.
    auto image = render (toggle);
    EXPECT_EQ (toggle.getLeverPosition(), 0.0f);
    EXPECT_EQ (grey (image, 10, 10), 0);

    toggle.setToggleState (true, juce::dontSendNotification);
    render (toggle); // starts the animation
    // Each tick adds 0.28: three give 0.84, and the fourth would reach 1.12 but is held at 1.
    const float expected[] = {0.28f, 0.56f, 0.84f, 1.0f};
    for (float e : expected)
    {
        toggle.timerCallback();
        EXPECT_NEAR (toggle.getLeverPosition(), e, 1.0e-6f);
    }
    image = render (toggle);
    EXPECT_EQ (grey (image, 10, 10), 40); // frame 8
}

TEST (StripButton, PaintsTheLitFrameAndSinksWhenPressed)
{
    // The last argument is the lit area as fractions of the button: x from 0.25 to 0.75 over the
    // full height. At 40 pixels wide that is columns 10 to 30, so column 2 shows the plain frame.
    StripButton button ({}, "grey_button2.png", {0.25f, 0.0f, 0.5f, 1.0f});
    button.setBounds (0, 0, 40, 200);
    button.setVisible (true);

    auto image = render (button);
    EXPECT_EQ (button.getLight(), 0.0f);
    EXPECT_EQ (grey (image, 2, 0), 0); // frame 0 reaches the top row

    button.setState (juce::Button::buttonDown);
    image = render (button);
    EXPECT_EQ (grey (image, 2, 0), 255); // 1.5 % of 200 is 3 rows: the background shows
    EXPECT_EQ (grey (image, 2, 2), 255);
    EXPECT_EQ (grey (image, 2, 3), 0);
    // The picture moves down as a whole, so the bottom row is still covered by it.
    EXPECT_EQ (grey (image, 2, 199), 0);
}

TEST (StripButton, LightFollowsTheToggleStateAndStops)
{
    StripButton button ({}, "grey_button2.png", {0.25f, 0.0f, 0.5f, 1.0f});
    button.setBounds (0, 0, 40, 40);
    button.setToggleState (true, juce::dontSendNotification);
    render (button);
    // Had the first paint started a fade, the light would still be below 1 here.
    EXPECT_EQ (button.getLight(), 1.0f); // no fade-in on the first paint

    button.setToggleState (false, juce::dontSendNotification);
    render (button);
    float previous = 1.0f;
    int ticks = 0;
    // The cap of 50 ends the loop if the light ever stops short of 0, so a broken fade fails the
    // test instead of hanging it.
    while (button.getLight() > 0.0f && ticks < 50)
    {
        button.timerCallback();
        EXPECT_LT (button.getLight(), previous);
        previous = button.getLight();
        ++ticks;
    }
    EXPECT_EQ (button.getLight(), 0.0f);
    // 0.65^10 is 0.0135 and 0.65^11 is 0.0087, so the eleventh tick is the first below 0.01, where
    // the light snaps to 0.
    EXPECT_EQ (ticks, 11); // 0.65^n below 0.01
}

TEST (StripButton, LitFaceIsShadedOnlyInsideTheLitArea)
{
    StripButton button ({}, "grey_button2.png", {0.25f, 0.0f, 0.5f, 1.0f});
    button.setBounds (0, 0, 40, 40);
    button.setToggleState (true, juce::dontSendNotification);
    const auto image = render (button, juce::Colours::white);
    EXPECT_EQ (grey (image, 2, 20), 5);  // frame 1 beside the face
    // Column 20 lies inside the lit area of columns 10 to 30; the same frame drawn without shading
    // would read 5 here too.
    EXPECT_LT (grey (image, 20, 20), 5); // the face itself darker
}

TEST (StripButton, ReportsTheModifiersOfItsClick)
{
    StripButton button ({}, "grey_button2.png", {});
    button.setBounds (0, 0, 40, 40);
    button.setVisible (true);
    bool shifted = false;
    int clicks = 0;
    button.onClick = [&] {
        ++clicks;
        // Read inside the callback, as an owner would, so the modifiers must be stored before
        // onClick runs.
        shifted = button.getClickModifiers().isShiftDown();
    };
    MouseScript mouse (button);
    mouse.click ({20, 20}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (shifted);
    mouse.click ({20, 20});
    EXPECT_EQ (clicks, 2);
    // The plain second click proves that the shift of the first one is not kept.
    EXPECT_FALSE (shifted);
    EXPECT_FALSE (button.getToggleState()); // the owner decides the lighting
}

TEST (StripLamp, StartsLitFadesToItsTargetAndRestsThere)
{
    StripLamp lamp;
    EXPECT_EQ (lamp.getBrightness(), 1.0f);
    bool self = true, children = true;
    lamp.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    lamp.target = 0.0f;
    lamp.timerCallback();
    // A tick covers 18 % of the remaining distance: from 1 towards 0 leaves 0.82.
    EXPECT_NEAR (lamp.getBrightness(), 0.82f, 1.0e-6f);
    // 0.82^32 is about 0.0017, so 100 ticks are far more than the fade needs.
    for (int i = 0; i < 100; ++i)
        lamp.timerCallback();
    const float rested = lamp.getBrightness();
    EXPECT_LT (rested, 0.002f);
    lamp.timerCallback();
    EXPECT_EQ (lamp.getBrightness(), rested); // within 0.002 of the target nothing moves
}

TEST (StripLamp, PaintsTheLitFrameByItsBrightness)
{
    StripLamp lamp;
    lamp.setBounds (0, 0, 16, 16);
    EXPECT_EQ (grey (render (lamp), 8, 8), 5);
    lamp.target = 0.0f;
    for (int i = 0; i < 100; ++i)
        lamp.timerCallback();
    // Below 0.002 the lit frame's share of grey 5 rounds away and frame 0 shows alone.
    EXPECT_EQ (grey (render (lamp), 8, 8), 0);
}
