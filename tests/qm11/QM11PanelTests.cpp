/*
 * Checks the QM-11 panel against a live processor: where its controls sit, how clicks and
 * parameter changes travel between the two, and whether the needle agrees with the printed plate.
 * Most tests drive one side and read the other, setting a parameter to look at the lights or
 * clicking a button to read the parameter, while a gesture counter records what the host is told.
 * Expected positions come from plate units scaled by the panel's width. The last test opens the
 * real editor several times on one processor to check the toolbar offset and the remembered width.
 */
#include "plugin/assets/Resources.h"
#include "plugin/ui/analog/ParameterTag.h"
#include "products/qm11/QM11AudioProcessor.h"
#include "products/qm11/QM11AudioProcessorEditor.h"
#include "products/qm11/QM11Panel.h"
#include "products/qm11/QM11PanelGeometry.h"
#include "support/PanelTestSupport.h"
#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

using qm::test::GestureCounter;
using qm::test::MouseScript;

// This program embeds QM-11's own pictures, so the panel paints with the real art.
namespace
{
struct PanelFixture : ::testing::Test
{
    void setParameter (const char* id, float value) { qm::test::setPlain (processor.parameters, id, value); }
    float plain (const char* id) { return qm::test::plainValue (processor.parameters, id); }
    void automate (const char* id, float value) { qm::test::automate (processor.parameters, id, value); }

    std::vector<bool> ratioLights()
    {
        std::vector<bool> lit;
        for (int i = 0; i < 4; ++i)
            lit.push_back (panel.getRatioButton (i).getToggleState());
        return lit;
    }

    // Declared before the panel, which is built from it, so it is also destroyed after the panel.
    // Each test gets a new pair and starts from the default parameters.
    QM11AudioProcessor processor;
    QM11Panel panel {processor};
};

/** A control's rectangle on the 1920-unit plate. */
struct PlateRect
{
    // Names the control in failure messages; it plays no part in the geometry.
    const char* what;
    float x, y, w, h;
};

juce::Rectangle<int> expectedAt (const PlateRect& r, int width)
{
    // Position and size are rounded separately, not the far edges. At 960 the input knob's x is
    // 90.5, which rounds to 90, and its width is 111, so it ends at 201, whereas rounding its
    // right edge of 201.5 would give 202. The panel has to round in the same way to match.
    const float s = (float) width / 1920.0f;
    return {juce::roundToInt (r.x * s), juce::roundToInt (r.y * s), juce::roundToInt (r.w * s),
            juce::roundToInt (r.h * s)};
}
} // namespace

TEST_F (PanelFixture, EveryControlSitsAtItsPlateCoordinatesAtEveryWidth)
{
    std::vector<std::pair<PlateRect, juce::Component*>> layout = {
        {{"input", 181, 55, 222, 222}, &panel.getKnob ("input")},
        {{"output", 579, 55, 222, 222}, &panel.getKnob ("output")},
        {{"attack", 949, 51, 102, 102}, &panel.getKnob ("attack")},
        {{"release", 949, 199, 102, 102}, &panel.getKnob ("release")},
        {{"mix", 455, 222, 72, 72}, &panel.getKnob ("mix")},
        {{"colour", 461, 78, 60, 60}, &panel.getColourToggle()},
        {{"power", 1806, 192, 68, 68}, &panel.getPowerToggle()},
        {{"lamp", 1811.4f, 91.4f, 57.2f, 57.2f}, &panel.getLamp()},
        {{"meter", 1317, 83, 246, 128}, &panel.getMeter()},
    };
    const char* ratioNames[] = {"ratio 4", "ratio 8", "ratio 12", "ratio 20"};
    const char* meterNames[] = {"meter GR", "meter +8", "meter +4", "meter OFF"};
    for (int i = 0; i < 4; ++i)
    {
        // The ratio bank counts from the bottom up: button 0 is at 70 + 54 * 3 = 232 and button 3
        // at 70. The meter bank counts from the top down, so its button 0 is at 70.
        layout.push_back ({{ratioNames[i], 1154, 70.0f + 54.0f * (float) (3 - i), 96, 54}, &panel.getRatioButton (i)});
        layout.push_back ({{meterNames[i], 1630, 70.0f + 54.0f * (float) i, 96, 54}, &panel.getMeterButton (i)});
    }

    for (int width : {860, 960, 1100, 1920})
    {
        // The height follows from the width, 354 at 1920 and 177 at 960, so the expected
        // rectangles need the width alone.
        panel.setSize (width, juce::roundToInt ((float) width / qm::QM11PanelGeometry::aspectRatio));
        for (const auto& [rect, component] : layout)
            EXPECT_EQ (component->getBounds(), expectedAt (rect, width)) << rect.what << " at " << width;
        // The meter draws with a scale of its own, so resizing must update it along with the
        // bounds: 1.0 at 1920 and 0.5 at 960.
        EXPECT_FLOAT_EQ (panel.getMeter().scale, (float) width / 1920.0f) << width;
    }

    // Spot checks in whole pixels: at 1920 the plate's own numbers, at 960 half of them, rounded.
    panel.setSize (1920, 354);
    EXPECT_EQ (panel.getLamp().getBounds(), juce::Rectangle<int> (1811, 91, 57, 57));
    panel.setSize (960, 177);
    EXPECT_EQ (panel.getKnob ("input").getBounds(), juce::Rectangle<int> (90, 28, 111, 111)); // halves to even
    // From the table above: 1154 / 2 = 577, 232 / 2 = 116, and 96 by 54 halves to 48 by 27.
    EXPECT_EQ (panel.getRatioButton (0).getBounds(), juce::Rectangle<int> (577, 116, 48, 27));
}

TEST_F (PanelFixture, RatioButtonsLightTheSelectedRatioAndAllOfThemForAll)
{
    // Indexed by the parameter value: 0 to 3 light one button each and 4 lights the whole bank.
    const std::vector<bool> expected[] = {
        {true, false, false, false}, {false, true, false, false}, {false, false, true, false},
        {false, false, false, true}, {true, true, true, true},
    };
    for (int ratio = 0; ratio <= 4; ++ratio)
    {
        setParameter ("ratio", (float) ratio);
        EXPECT_EQ (ratioLights(), expected[ratio]) << "ratio " << ratio;
    }
}

TEST_F (PanelFixture, RatioClicksSelectOneRatioOrAllWithShiftAsOneGestureEach)
{
    GestureCounter gestures (*processor.parameters.getParameter ("ratio"));
    MouseScript twelve (panel.getRatioButton (2));
    panel.getRatioButton (2).setVisible (true);
    // The panel is not laid out in this test, so the button needs a size of its own for the click
    // at 40, 20 to land inside it.
    panel.getRatioButton (2).setSize (96, 54);

    twelve.click ({40, 20});
    EXPECT_EQ (juce::roundToInt (plain ("ratio")), 2);
    EXPECT_EQ (gestures.begins, 1);
    // Begins and ends must match, because a host treats a gesture that never ends as a control
    // still being held.
    EXPECT_EQ (gestures.ends, 1);

    twelve.click ({40, 20}, juce::ModifierKeys::shiftModifier);
    // Shift overrides the button's own value: the same button that gave 2 now gives 4.
    EXPECT_EQ (juce::roundToInt (plain ("ratio")), 4);
    EXPECT_EQ (ratioLights(), std::vector<bool> (4, true));
    EXPECT_EQ (gestures.begins, 2);

    twelve.click ({40, 20}, juce::ModifierKeys::shiftModifier); // already All: nothing to tell the host
    EXPECT_EQ (gestures.begins, 2);
}

TEST_F (PanelFixture, MeterButtonsSelectTheirModeAndLightAlone)
{
    GestureCounter gestures (*processor.parameters.getParameter ("meter"));
    // No click repeats the mode chosen just before it, so each of the three is a real change,
    // which the count at the end relies on.
    for (int i : {3, 1, 0})
    {
        auto& button = panel.getMeterButton (i);
        button.setSize (96, 54);
        MouseScript (button).click ({40, 20});
        // The button's index is the parameter value itself, so reordering the bank would change
        // what each button selects.
        EXPECT_EQ (juce::roundToInt (plain ("meter")), i);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (panel.getMeterButton (j).getToggleState(), i == j) << i << " " << j;
    }
    EXPECT_EQ (gestures.begins, 3);
}

TEST_F (PanelFixture, HostAutomationOfRatioRelightsTheBankWithoutAGesture)
{
    GestureCounter gestures (*processor.parameters.getParameter ("ratio"));
    automate ("ratio", 3.0f);
    EXPECT_EQ (ratioLights(), (std::vector<bool> {false, false, false, true}));
    automate ("ratio", 4.0f);
    EXPECT_EQ (ratioLights(), std::vector<bool> (4, true));
    // The change came from the host. Opening a gesture for it would report the host's own
    // automation back as a user's edit.
    EXPECT_EQ (gestures.begins, 0);
}

TEST_F (PanelFixture, MeterLevelAndActivityFollowTheMeterMode)
{
    // The levels stay fixed through the loop, so differences between the cases come from mode and
    // power. GR gives 0 - 6 = -6, +8 gives -20 + 14 = -6 and +4 gives -20 + 18 = -2.
    processor.outputLevelDb = -20.0f;
    processor.gainReductionDb = 6.0f;
    const struct
    {
        int mode;
        bool power;
        float level;
        bool active;
    } cases[] = {
        {0, true, -6.0f, true},  // GR: 0 dB without reduction, falling by it
        {1, true, -6.0f, true},  // +8: 0 VU at -14 dBFS
        {2, true, -2.0f, true},  // +4: 0 VU at -18 dBFS
        {3, true, -6.0f, false}, // off: dark, whatever the level
        {0, false, -6.0f, false},
        {1, false, -6.0f, false},
    };
    for (const auto& c : cases)
    {
        setParameter ("meter", (float) c.mode);
        setParameter ("power", c.power ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (panel.meterLevel(), c.level) << "mode " << c.mode;
        EXPECT_EQ (panel.meterActive(), c.active) << "mode " << c.mode << " power " << c.power;
    }

    // At -20 dB the GR and +8 modes both read -6. Here +8 gives -14 + 14 = 0, while GR would still
    // give -6, so this tells them apart. Power is still off from the last case, so the level is
    // worked out whether or not the meter is active.
    processor.outputLevelDb = -14.0f;
    setParameter ("meter", 1.0f);
    EXPECT_FLOAT_EQ (panel.meterLevel(), 0.0f);
}

TEST_F (PanelFixture, LampFollowsPower)
{
    setParameter ("power", 0.0f);
    // The test calls the timer callback itself, so it does not depend on a running message loop or
    // on real time.
    for (int i = 0; i < 3; ++i)
        panel.timerCallback();
    EXPECT_EQ (panel.getLamp().target, 0.0f);
    setParameter ("power", 1.0f);
    panel.timerCallback();
    // One tick is enough for the new target. The test reads the target, not the brightness shown,
    // so a gradual fade would not disturb it.
    EXPECT_EQ (panel.getLamp().target, 1.0f);
}

TEST_F (PanelFixture, KnobsReturnToTheirDefaultsAndTurnTheWayTheirPicturesDo)
{
    auto& attack = panel.getKnob ("attack");
    EXPECT_TRUE (attack.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (attack.getDoubleClickReturnValue(), 200.0);

    attack.setSize (60, 60);
    // Moves the knob off its default so that the reset has something to undo. The synchronous
    // notification lets the change take effect before the click.
    attack.setValue (20.0, juce::sendNotificationSync);
    // JUCE sliders take an alt-click as a return to the double-click value by default, so one
    // click is enough to check the reset.
    MouseScript (attack).click ({30, 30}, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (plain ("attack"), 200.0f);

    // Clockwise is faster: the attack's start of travel is its slowest time.
    EXPECT_DOUBLE_EQ (attack.proportionOfLengthToValue (0.0), 800.0);
    EXPECT_DOUBLE_EQ (panel.getKnob ("release").proportionOfLengthToValue (1.0), 50.0);
    EXPECT_DOUBLE_EQ (panel.getKnob ("input").proportionOfLengthToValue (1.0), 40.0);

    // Properties are looked up by name, and an unknown name gives an empty value that reads as
    // empty text or 0, so a renamed key fails here as well.
    const auto& props = panel.getKnob ("input").getProperties();
    EXPECT_EQ (props["qm_strip"].toString(), "qm11_knob_input.png");
    EXPECT_EQ ((int) props["qm_frames"], 45);
    EXPECT_NEAR ((double) props["qm_spin_clip"], 0.655, 1.0e-9);
    // 1.25 pi to 2.75 pi, a sweep of 270 degrees. JUCE measures clockwise from the top, so the
    // knob runs from lower left to lower right; the end exceeds a full circle because it has to be
    // larger than the start.
    EXPECT_FLOAT_EQ (panel.getKnob ("mix").getRotaryParameters().startAngleRadians, 3.9269910f);
    EXPECT_FLOAT_EQ (panel.getKnob ("mix").getRotaryParameters().endAngleRadians, 8.6393795f);
}

TEST_F (PanelFixture, EveryControlIsTaggedWithItsParameter)
{
    for (auto* id : {"input", "output", "attack", "release", "mix"})
        EXPECT_EQ (panel.getKnob (id).getProperties()[qm::analog::parameterIdProperty].toString(), id);
    EXPECT_EQ (panel.getColourToggle().getProperties()[qm::analog::parameterIdProperty].toString(), "colour");
    EXPECT_EQ (panel.getPowerToggle().getProperties()[qm::analog::parameterIdProperty].toString(), "power");
    for (int i = 0; i < 4; ++i)
    {
        // The four buttons of a bank share one id, because together they edit a single choice
        // parameter.
        EXPECT_EQ (panel.getRatioButton (i).getProperties()[qm::analog::parameterIdProperty].toString(), "ratio");
        EXPECT_EQ (panel.getMeterButton (i).getProperties()[qm::analog::parameterIdProperty].toString(), "meter");
        EXPECT_TRUE (panel.getRatioButton (i).getName().isEmpty()); // the pictures carry the legends
    }
    // With the names left empty, the title is the text that JUCE offers to screen readers.
    EXPECT_EQ (panel.getRatioButton (3).getTitle(), "Ratio 20");
    EXPECT_EQ (panel.getMeterButton (3).getTitle(), "Meter OFF");
}

TEST_F (PanelFixture, NeedleLiesOnThePrintedZeroAndEndMarks)
{
    // The plate prints its scale with the geometry's own law; the needle must agree with the
    // printed marks within a degree, and the marks must really be on the picture there.
    const auto& m = qm::QM11PanelGeometry::meter;
    const auto& meter = panel.getMeter();
    // The +3 mark is pinned to position 1.0, the end of the scale, while the other two use the
    // geometry's own law. An error in that law at the top end therefore cannot hide behind itself.
    for (auto [db, markPosition] : {std::pair{0.0f, m.positionOf (0.0f)}, {3.0f, 1.0f}, {-20.0f, m.positionOf (-20.0f)}})
    {
        const float needle = meter.needleAngle (qm::analog::PlateMeter::needleTarget (db));
        EXPECT_NEAR (juce::radiansToDegrees (needle), juce::radiansToDegrees (m.angleOf (markPosition)), 1.0f) << db;
    }

    const auto plate = qm::getPackImage (qm::QM11PanelGeometry::plateImage);
    ASSERT_EQ (plate.getWidth(), 1920); // one pixel per plate unit
    auto inkAlong = [&] (float angle) { return qm::test::darkestAlongNeedle (plate, m, angle); };
    const float zero = meter.needleAngle (qm::analog::PlateMeter::needleTarget (0.0f));
    // Three degrees is wider than the one degree allowed above, so this line misses the mark even
    // at the edge of that tolerance.
    const float between = zero - juce::degreesToRadians (3.0f); // between the -1 and 0 marks
    // Compares two places on the same picture, so the plate's overall brightness does not matter:
    // the mark has to be darker than the gap by more than 0.25.
    EXPECT_LT (inkAlong (zero), inkAlong (between) - 0.25f);
}

TEST_F (PanelFixture, PaintsThePlateBehindTheControls)
{
    panel.setSize (1100, 203);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    // A plain stretch of the plate between the knobs is opaque and drawn.
    const auto plateColour = image.getPixelAt (540, 20);
    EXPECT_EQ (plateColour.getAlpha(), 255);
    EXPECT_GT (plateColour.getBrightness(), 0.02f);
}

TEST (QM11Editor, ShowsThePanelUnderTheToolbarAndClosesCleanly)
{
    QM11AudioProcessor processor;
    // The processor outlives the editors. Each round destroys its editor at the end and opens
    // another, so state left behind by closing would show up in the next round.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* shell = dynamic_cast<QM11AudioProcessorEditor*> (editor.get());
        ASSERT_NE (shell, nullptr);
        auto* panel = dynamic_cast<QM11Panel*> (shell->getContent());
        ASSERT_NE (panel, nullptr);
        if (round == 0)
        {
            EXPECT_EQ (editor->getWidth(), 1100);
            // The panel starts below a toolbar 38 high, and its own height is 1100 * 354 / 1920 =
            // 202.8, rounded to 203.
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 38, 1100, 203));
            EXPECT_EQ (panel->getKnob ("input").getBounds(), juce::Rectangle<int> (104, 32, 127, 127));
        }
        else
        {
            EXPECT_EQ (editor->getWidth(), 1920); // the instance keeps its width
        }

        shell->setEditorWidth (1920);
        // The toolbar grows with the width: 38 * 1920 / 1100 is about 66.
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 66, 1920, 354));
        // Bounds are relative to the panel, so the toolbar does not shift them, and at 1920 they
        // equal the plate's own numbers.
        EXPECT_EQ (panel->getMeter().getBounds(), juce::Rectangle<int> (1317, 83, 246, 128));
    }
}
