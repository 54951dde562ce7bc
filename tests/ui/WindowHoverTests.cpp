// Two editors of two instances in real windows, the pointer moved by the windowing system: each
// status line names only the controls of its own editor. Runs inside scripts/with-display.sh.
#include "UiTestSupport.h"

#include "plugin/ui/analog/ParameterTag.h"

namespace qm::test
{
namespace
{
    /** One instance's frame in a window of its own, with one control tagged "input". */
    struct OpenEditor
    {
        explicit OpenEditor (juce::Point<int> position, float inputValue)
        {
            fixture.processor.param ("input").setValueNotifyingHost (inputValue);
            knob.getProperties().set (qm::analog::parameterIdProperty, "input");
            fixture.content.addAndMakeVisible (knob);
            knob.setBounds (20, 20, 120, 120);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (fixture.shell.get(), true);
            window.setTopLeftPosition (position);
            window.setVisible (true);
        }

        ~OpenEditor() { window.clearContentComponent(); }

        juce::Point<int> knobCentreOnScreen() const { return knob.getScreenBounds().getCentre(); }
        juce::String status() const { return fixture.shell->getStatusText(); }

        FrameFixture fixture;
        juce::Component knob;
        juce::DocumentWindow window{"Frame", juce::Colours::black, 0, true};
    };

    /** Runs the message loop until the condition holds or the time is up. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            dispatchPendingMessages();
            if (condition())
                return true;
            juce::Thread::sleep (5);
        }
        return condition();
    }

    void movePointerTo (juce::Point<int> screenPosition)
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screenPosition.toFloat());
    }
} // namespace

TEST (WindowHover, TwoOpenEditorsNeverShowEachOthersControls)
{
    clearUserFiles();
    OpenEditor first ({60, 60}, 0.0f);
    OpenEditor second ({60, 460}, 1.0f);
    ASSERT_TRUE (runUntil ([&] { return first.window.isShowing() && second.window.isShowing(); }));

    // The move is repeated while waiting: under load the window manager may still be placing the
    // windows when the first one arrives.
    ASSERT_TRUE (runUntil ([&] { movePointerTo (second.knobCentreOnScreen()); return second.status().isNotEmpty(); }))
        << "the pointer never reached the knob";
    EXPECT_EQ (second.status(), "Input\t40.0 dB");
    EXPECT_TRUE (first.status().isEmpty()) << first.status();

    ASSERT_TRUE (runUntil ([&] { movePointerTo (first.knobCentreOnScreen()); return first.status().isNotEmpty(); }));
    EXPECT_EQ (first.status(), "Input\t-20.0 dB");
    EXPECT_EQ (second.status(), "Input\t40.0 dB") << "the other editor keeps its own last text";
}
} // namespace qm::test
