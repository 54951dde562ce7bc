// The toolbar's state as the session and the host change it, the bypass gesture, the update dot
// and the status line.
#include "UiTestSupport.h"

#include <plugin/session/UpdateNotice.h>
#include <plugin/ui/analog/ParameterTag.h>

namespace qm::test
{
namespace
{
    using ui::ToolButton;

    class ToolbarTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearUserFiles(); }
        void TearDown() override { clearUserFiles(); }

        // GoogleTest constructs this member before SetUp and destroys it after TearDown, so the
        // user files are cleared while the shell exists. Components that a test adds to f.content
        // are locals of the test body and are gone before it.
        FrameFixture f;
        ToolButton& button (ToolButton::Kind kind) { return f.shell->getButton (kind); }

        struct State
        {
            bool undo, redo, aLit, bLit, dot;
            juce::String copyText, copyTooltip;
        };

        // Refreshes the toolbar itself, so the checks compare the session's state with the buttons
        // without waiting for a change message. The message path has its own test below.
        void expectState (const State& s)
        {
            f.shell->refreshToolbar();
            EXPECT_EQ (button (ToolButton::undoButton).isEnabled(), s.undo);
            EXPECT_EQ (button (ToolButton::redoButton).isEnabled(), s.redo);
            EXPECT_EQ (button (ToolButton::slotA).getToggleState(), s.aLit);
            EXPECT_EQ (button (ToolButton::slotB).getToggleState(), s.bLit);
            EXPECT_EQ (button (ToolButton::presetField).hasDot(), s.dot);
            EXPECT_EQ (button (ToolButton::copySlot).getText(), s.copyText);
            EXPECT_EQ (button (ToolButton::copySlot).getTooltip(), s.copyTooltip);
        }
    };

    // The literal is split after \xba because a following A or B is itself a hex digit and would
    // be read as part of the escape. The three escaped bytes form one UTF-8 character, hence the
    // CharPointer_UTF8.
    const juce::String aToB = juce::String (juce::CharPointer_UTF8 ("A\xe2\x80\xba" "B"));
    const juce::String bToA = juce::String (juce::CharPointer_UTF8 ("B\xe2\x80\xba" "A"));

    /** What a host sees of one parameter: gesture starts and ends and value changes. */
    struct HostListener : juce::AudioProcessorListener
    {
        // The parameter index is ignored, so these count the events of whichever parameters change
        // while the listener is attached.
        int begins = 0, ends = 0, values = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    };

    // The total length of product and version has to differ from that of the notice written just
    // before. "QM-11" with "1.0.2" and then "QM-33" with "1.0.20" differ by one character; going
    // on to "1.0.3" changes the length again.
    void writeNotice (const juce::String& product, const juce::String& version)
    {
        auto file = UpdateNotice::noticeFile();
        file.getParentDirectory().createDirectory();
        // A different size each time, so the reader sees the change within the same second.
        const auto text = "{\"type\": \"qm-updates\", \"products\": {\"a\": {\"name\": \"" + product
                          + "\", \"version\": \"" + version + "\"}}}";
        // A failed assertion leaves just this helper. The calling test goes on and will probably
        // report a missing dot as well.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }
} // namespace

TEST_F (ToolbarTest, FollowsTheSessionThroughGesturesSlotsUndoAndRedo)
{
    SCOPED_TRACE ("fresh instance");
    EXPECT_EQ (button (ToolButton::presetField).getText(), "Default");
    expectState ({false, false, true, false, false, aToB, "Copy A to B"});

    {
        SCOPED_TRACE ("a gesture that changes nothing");
        // Writes back the value the parameter already has. The one entry in the undo list is the
        // starting state, so there is nothing to undo, and the gesture must not add a second.
        f.processor.userSets ("input", f.processor.param ("input").getValue());
        EXPECT_EQ (f.processor.session->getNumUndoEntries(), 1);
        expectState ({false, false, true, false, false, aToB, "Copy A to B"});
    }
    {
        SCOPED_TRACE ("a gesture that changes a value");
        f.processor.userSets ("input", 0.8f);
        expectState ({true, false, true, false, true, aToB, "Copy A to B"});
    }
    {
        SCOPED_TRACE ("undo");
        // Calling onClick runs the handler at once, without a mouse event or the message loop.
        // Undo also takes the preset's modified dot away, and redo brings it back.
        button (ToolButton::undoButton).onClick();
        expectState ({false, true, true, false, false, aToB, "Copy A to B"});
        button (ToolButton::redoButton).onClick();
        expectState ({true, false, true, false, true, aToB, "Copy A to B"});
    }
    {
        // What switching slots does to undo and the preset identity is the session's; the
        // toolbar shows it.
        SCOPED_TRACE ("slot B");
        // The expected undo, redo and dot values are read from the session at each step, so this
        // part pins the slot lights and the copy button's direction but not the session's own
        // rules.
        auto& s = *f.processor.session;
        button (ToolButton::slotB).onClick();
        EXPECT_EQ (s.getSlot(), 1);
        expectState ({s.canUndo(), s.canRedo(), false, true, s.isModified(), bToA, "Copy B to A"});
        // Copying while B is current fills the other slot before the switch back to A.
        button (ToolButton::copySlot).onClick();
        EXPECT_TRUE (s.hasOtherSlot());
        button (ToolButton::slotA).onClick();
        expectState ({s.canUndo(), s.canRedo(), true, false, s.isModified(), aToB, "Copy A to B"});
    }
}

TEST_F (ToolbarTest, ChangeMessagesOfTheSessionRefreshTheToolbar)
{
    // Goes to the session directly, past the toolbar's own click handlers. The button stays unlit
    // until the pending message is delivered, which shows that the message causes the refresh.
    f.processor.session->selectSlot (1);
    EXPECT_FALSE (button (ToolButton::slotB).getToggleState());
    dispatchPendingMessages();
    EXPECT_TRUE (button (ToolButton::slotB).getToggleState());
}

TEST_F (ToolbarTest, BypassClickIsOneGestureOnPowerAndHostChangesLightIt)
{
    // The button is the inverse of the parameter: power at 0 means bypassed and lit, power at 1
    // means unlit.
    auto& bypass = button (ToolButton::bypassButton);
    auto& power = f.processor.param ("power");
    ASSERT_TRUE (bypass.isVisible());
    EXPECT_FALSE (bypass.getToggleState());

    HostListener host;
    f.processor.addListener (&host);
    bypass.onClick();
    EXPECT_EQ (power.getValue(), 0.0f);
    EXPECT_TRUE (bypass.getToggleState());
    // The host should see one complete gesture around a single value change, so that a click is
    // recorded as one edit.
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.values, 1);
    EXPECT_EQ (host.ends, 1);

    bypass.onClick();
    EXPECT_EQ (power.getValue(), 1.0f);
    EXPECT_FALSE (bypass.getToggleState());
    EXPECT_EQ (host.begins, 2);
    // The listener lives on the stack and must be detached before it goes out of scope, since the
    // processor outlives it.
    f.processor.removeListener (&host);

    // Automation or a state restore: the button follows without a click.
    power.setValueNotifyingHost (0.0f);
    // After a click the button was right at once, whereas a change from outside the button is
    // checked after the messages have been delivered. The meters button must not react to power.
    dispatchPendingMessages();
    EXPECT_TRUE (bypass.getToggleState());
    EXPECT_FALSE (button (ToolButton::metersButton).getToggleState());
}

TEST_F (ToolbarTest, UpdateDotFollowsTheNoticeFile)
{
    auto& options = button (ToolButton::optionsButton);
    const juce::String plainTooltip = "Size, copy / paste, preset tools, manual and shortcuts";
    f.shell->refreshUpdateNotice();
    EXPECT_FALSE (options.hasDot());
    EXPECT_EQ (options.getTooltip(), plainTooltip);

    writeNotice ("QM-11", "1.0.2");
    f.shell->refreshUpdateNotice();
    EXPECT_TRUE (options.hasDot());
    EXPECT_EQ (options.getTooltip(), "QM-11 1.0.2 is available: see this menu");

    // A notice about another product clears the dot that the previous notice lit, as this editor
    // belongs to QM-11.
    writeNotice ("QM-33", "1.0.20");
    f.shell->refreshUpdateNotice();
    EXPECT_FALSE (options.hasDot());

    writeNotice ("QM-11", "1.0.3");
    UpdateNotice::noticeFile().deleteFile();
    // The Shell asks every 60 ticks of its timer.
    for (int i = 0; i < 60; ++i)
        f.shell->tick (nullptr, 100.0 + i * 0.033);
    EXPECT_FALSE (options.hasDot());
    EXPECT_EQ (options.getTooltip(), plainTooltip);
}

TEST_F (ToolbarTest, StatusLineNamesTaggedControlsOfThisEditorOnly)
{
    juce::Component knob, textBox, untagged;
    knob.getProperties().set (qm::analog::parameterIdProperty, "release");
    // The text box carries no tag of its own, so its text has to come from the knob that contains
    // it.
    knob.addAndMakeVisible (textBox);
    f.content.addAndMakeVisible (knob);
    f.content.addAndMakeVisible (untagged);

    // Never given a parent, so it has a valid tag but no place in this editor. The next component
    // is the reverse case: inside the editor, with an id that no parameter has.
    juce::Component stray;
    stray.getProperties().set (qm::analog::parameterIdProperty, "release");
    juce::Component unknown;
    unknown.getProperties().set (qm::analog::parameterIdProperty, "noSuchParameter");
    f.content.addAndMakeVisible (unknown);

    // The tab separates the parameter's name from its value. The other results are empty strings,
    // including those for a toolbar button, the shell itself and no component at all.
    const std::pair<juce::Component*, juce::String> cases[] = {
        {&knob, "Release\t300 ms"},   // the label is added to a bare number
        {&textBox, "Release\t300 ms"}, // a child finds its control's tag
        {&untagged, ""},
        {&unknown, ""},
        {&stray, ""}, // outside this editor, although the id is one of ours
        {&f.shell->getButton (ToolButton::slotA), ""},
        {f.shell.get(), ""},
        {nullptr, ""},
    };
    for (const auto& [component, text] : cases)
        EXPECT_EQ (f.shell->getHoverText (component), text);

    juce::Component input;
    input.getProperties().set (qm::analog::parameterIdProperty, "input");
    f.content.addAndMakeVisible (input);
    EXPECT_EQ (f.shell->getHoverText (&input), "Input\t0.0 dB"); // the text already ends with the label
}

TEST_F (ToolbarTest, StatusTextHoldsThenFadesAfterThePointerLeaves)
{
    juce::Component knob;
    knob.getProperties().set (qm::analog::parameterIdProperty, "input");
    f.content.addAndMakeVisible (knob);

    // The arguments are the component under the pointer and the time in seconds. This tick at 10.0
    // is the last one with the pointer on the knob, so the hold is counted from here: 11.1 is 1.1
    // s later and still inside it.
    f.shell->tick (&knob, 10.0);
    EXPECT_EQ (f.shell->getStatusText(), "Input\t0.0 dB");
    EXPECT_EQ (f.shell->getStatusAlpha(), 1.0f);

    f.shell->tick (nullptr, 11.1); // within the 1.2 s hold
    EXPECT_EQ (f.shell->getStatusAlpha(), 1.0f);

    int ticks = 0;
    // The first tick at 11.3 is 1.3 s after the pointer left, past the hold. The alpha is tested
    // before each tick, so the count includes the tick that brings it to 0, the ninth, at 11.3 + 8
    // * 0.033 = 11.564. The bound of 100 ends the loop if the text never fades out.
    for (double t = 11.3; f.shell->getStatusAlpha() > 0.0f && ticks < 100; t += 0.033, ++ticks)
        f.shell->tick (nullptr, t);
    EXPECT_EQ (ticks, 9);
    EXPECT_EQ (f.shell->getStatusText(), "Input\t0.0 dB"); // kept, drawn no more
}

TEST_F (ToolbarTest, TwoEditorsOfTwoInstancesNeverShowEachOthersControls)
{
    FrameFixture other;
    // Both knobs carry the same id, so the id cannot tell them apart; what differs is the editor
    // that contains them.
    juce::Component knobHere, knobThere;
    knobHere.getProperties().set (qm::analog::parameterIdProperty, "input");
    knobThere.getProperties().set (qm::analog::parameterIdProperty, "input");
    f.content.addAndMakeVisible (knobHere);
    other.content.addAndMakeVisible (knobThere);
    // Gives the two instances different values, 40.0 dB against 0.0 dB, so a text taken from the
    // wrong processor would be noticed.
    other.processor.param ("input").setValueNotifyingHost (1.0f);

    f.shell->tick (&knobThere, 1.0);
    EXPECT_TRUE (f.shell->getStatusText().isEmpty());
    other.shell->tick (&knobThere, 1.0);
    EXPECT_EQ (other.shell->getStatusText(), "Input\t40.0 dB");
    // Updating this editor must leave the other's text as it was, which the last check confirms.
    f.shell->tick (&knobHere, 1.1);
    EXPECT_EQ (f.shell->getStatusText(), "Input\t0.0 dB");
    EXPECT_EQ (other.shell->getStatusText(), "Input\t40.0 dB");
}
} // namespace qm::test
