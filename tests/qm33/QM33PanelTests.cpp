/*
 * Checks that the QM-33 panel and editor agree with the plate artwork, the processor's parameters
 * and the meter law. Most tests get a fresh processor and panel and work in one of two directions:
 * they set a parameter and read the widget, or script the mouse on a widget and read the
 * parameter. The tooltip test also runs audio through separate processors, and the editor test
 * opens and closes whole editors on one processor. Widgets are used without a window, so a test
 * that clicks one sizes it first.
 */
#include "plugin/assets/Resources.h"
#include "plugin/ui/analog/ParameterTag.h"
#include "products/qm33/QM33AudioProcessor.h"
#include "products/qm33/QM33AudioProcessorEditor.h"
#include "products/qm33/QM33Panel.h"
#include "products/qm33/QM33PanelGeometry.h"
#include "support/PanelTestSupport.h"
#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

using qm::test::GestureCounter;
using qm::test::MouseScript;

// This program embeds QM-33's own pictures, so the panel paints with the real art.
namespace
{
struct PanelFixture : ::testing::Test
{
    // Both helpers take and return values in the parameter's own units, such as 30 for Gain, not
    // the 0 to 1 form a host uses.
    void setParameter (const char* id, float value) { qm::test::setPlain (processor.parameters, id, value); }
    float plain (const char* id) { return qm::test::plainValue (processor.parameters, id); }

    // Must stay declared before the panel: the panel is built from it, and members are destroyed
    // in reverse order, so the processor outlives the panel.
    QM33AudioProcessor processor;
    QM33Panel panel {processor};
};

// A control's expected place, in pixels of the 1920-wide plate picture.
struct PlateRect
{
    const char* what;
    float x, y, w, h;
};
} // namespace

TEST_F (PanelFixture, EveryControlSitsAtItsPlateCoordinatesAtEveryWidth)
{
    const std::vector<std::pair<PlateRect, juce::Component*>> layout = {
        {{"gain", 479, 219, 162, 162}, &panel.getKnob ("gain")},
        {{"peak", 1279, 219, 162, 162}, &panel.getKnob ("peakReduction")},
        {{"selector", 1520, 136, 120, 120}, &panel.getKnob ("meter")},
        {{"emphasis", 1713, 157, 78, 78}, &panel.getKnob ("emphasis")},
        {{"mix", 1713, 345, 78, 78}, &panel.getKnob ("mix")},
        {{"mode", 140, 312, 120, 120}, &panel.getModeToggle()},
        {{"power", 1520, 324, 120, 120}, &panel.getPowerToggle()},
        {{"tube", 270, 312, 120, 120}, &panel.getTubeToggle()},
        {{"meter", 800, 156, 320, 160}, &panel.getMeter()},
    };
    for (int width : {800, 860, 1100, 1920})
    {
        const float s = (float) width / 1920.0f;
        // setSize lays the children out before it returns, so their bounds can be read straight
        // away.
        panel.setSize (width, juce::roundToInt ((float) width / qm::QM33PanelGeometry::aspectRatio));
        for (const auto& [r, component] : layout)
        {
            // Position and size are rounded separately. At width 800 the meter runs from 333.33 to
            // 466.67: rounding its edges would make it 134 wide, but the rounded width, 133.33,
            // must give 133.
            const juce::Rectangle<int> expected (juce::roundToInt (r.x * s), juce::roundToInt (r.y * s),
                                                 juce::roundToInt (r.w * s), juce::roundToInt (r.h * s));
            EXPECT_EQ (component->getBounds(), expected) << r.what << " at " << width;
        }
        EXPECT_FLOAT_EQ (panel.getMeter().scale, s) << width;
    }

    // The same rule in literal numbers, at a scale of 800 / 1920: 800, 156, 320 and 160 become
    // 333.3, 65, 133.3 and 66.7.
    panel.setSize (800, 221);
    EXPECT_EQ (panel.getMeter().getBounds(), juce::Rectangle<int> (333, 65, 133, 67));
}

TEST_F (PanelFixture, MeterLevelFollowsTheSelectorAndPowerAloneMakesItActive)
{
    // The readings are assigned directly, so no audio has to run. Selector 0 shows the output
    // level plus 12, selector 1 the gain reduction negated, selector 2 the output level plus 18.
    processor.outputLevelDb = -12.0f;
    processor.gainReductionDb = 6.0f;
    const struct
    {
        int selector;
        float level;
    } cases[] = {{0, 0.0f}, {1, -6.0f}, {2, 6.0f}};
    for (const auto& c : cases)
    {
        setParameter ("meter", (float) c.selector);
        EXPECT_FLOAT_EQ (panel.meterLevel(), c.level) << c.selector;
        setParameter ("power", 1.0f);
        EXPECT_TRUE (panel.meterActive()) << c.selector;
        // Power stays off into the next case, so the levels for selectors 1 and 2 are read with
        // the meter inactive: the level must not depend on power.
        setParameter ("power", 0.0f);
        EXPECT_FALSE (panel.meterActive()) << c.selector;
    }

    // A second point for selector 2: -12 gave 6 and -18 must give 0, which pins both the offset
    // and the slope.
    processor.outputLevelDb = -18.0f;
    setParameter ("meter", 2.0f);
    EXPECT_FLOAT_EQ (panel.meterLevel(), 0.0f);
}

TEST_F (PanelFixture, ModeLeverFollowsTheHostAndAClickIsOneGesture)
{
    auto* mode = processor.parameters.getParameter ("mode");
    GestureCounter gestures (*mode);
    auto& lever = panel.getModeToggle();
    EXPECT_FALSE (lever.getToggleState()); // Compress

    // A change from the host must move the lever without opening a gesture, or the host would take
    // its own automation for a user's edit.
    qm::test::automate (processor.parameters, "mode", 1.0f);
    EXPECT_TRUE (lever.getToggleState());
    EXPECT_EQ (gestures.begins, 0);

    lever.setSize (120, 120);
    MouseScript (lever).click ({60, 60});
    EXPECT_FALSE (lever.getToggleState());
    EXPECT_EQ (juce::roundToInt (plain ("mode")), 0);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Press, drag and release together count as one gesture, so begins goes from 1 to 2. Y grows
    // downwards, so going from 60 to 30 pushes the lever up.
    MouseScript drag (lever);
    drag.press ({60, 60});
    drag.dragTo ({60, 30});
    drag.release ({60, 30});
    EXPECT_EQ (juce::roundToInt (plain ("mode")), 1); // up is Limit
    EXPECT_EQ (gestures.begins, 2);
}

TEST_F (PanelFixture, LeversBindPowerAndColour)
{
    for (auto [toggle, id] : {std::pair{&panel.getPowerToggle(), "power"}, {&panel.getTubeToggle(), "colour"}})
    {
        toggle->setSize (120, 120);
        // Compared with the state before the click, so the check holds whichever way the switch
        // starts.
        const bool before = plain (id) > 0.5f;
        MouseScript (*toggle).click ({60, 60});
        EXPECT_NE (plain (id) > 0.5f, before) << id;
        EXPECT_EQ (toggle->getProperties()[qm::analog::parameterIdProperty].toString(), id);
    }
    EXPECT_EQ (panel.getModeToggle().getProperties()[qm::analog::parameterIdProperty].toString(), "mode");
}

TEST_F (PanelFixture, KnobsUseTheirStripsSweepsAndDefaults)
{
    auto& gain = panel.getKnob ("gain");
    EXPECT_DOUBLE_EQ (gain.getDoubleClickReturnValue(), 30.0);
    gain.setSize (80, 80);
    // Moved off the default first, so that the Alt-click, which resets a JUCE slider to its
    // double-click value, has something to undo.
    gain.setValue (70.0, juce::sendNotificationSync);
    MouseScript (gain).click ({40, 40}, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (plain ("gain"), 30.0f);

    auto& selector = panel.getKnob ("meter");
    EXPECT_EQ ((int) selector.getProperties()["qm_frames"], 25);
    // A sweep from 300 to 420 degrees, centred on twelve o'clock. The end goes past a full turn so
    // that the angle rises steadily through the top instead of wrapping to 0.
    EXPECT_NEAR (selector.getRotaryParameters().startAngleRadians, 5.0 * juce::MathConstants<double>::pi / 3.0, 1.0e-5);
    EXPECT_NEAR (selector.getRotaryParameters().endAngleRadians, 7.0 * juce::MathConstants<double>::pi / 3.0, 1.0e-5);
    // Pixels of drag for the full range: the three-way selector needs far less travel than Gain.
    EXPECT_EQ (selector.getMouseDragSensitivity(), 90);
    EXPECT_EQ (gain.getMouseDragSensitivity(), 260);
    EXPECT_FALSE (gain.getProperties().contains ("qm_spin_clip")); // frames crossfade, no turning disc
    EXPECT_EQ (gain.getProperties()["qm_strip"].toString(), "qm33_knob_gain.png");
}

TEST_F (PanelFixture, GainTooltipNamesTheSettingAtWhichTheUnitKeepsTheLevel)
{
    // "... (about 22 = unity)": the number before "= unity".
    const auto tooltip = panel.getKnob ("gain").getTooltip();
    // For "(about 22 = unity)" the steps leave "(about 22 ", "(about 22", "22". Without trimEnd
    // the last space would be the trailing one and nothing would remain.
    const auto unityText = tooltip.upToFirstOccurrenceOf ("= unity", false, false)
                               .trimEnd()
                               .fromLastOccurrenceOf (" ", false, false)
                               .retainCharacters ("0123456789.");
    ASSERT_TRUE (unityText.isNotEmpty()) << tooltip;
    const float unity = unityText.getFloatValue();

    // No leveling, a steady tone: the output level is the Gain law's alone, with or without colour.
    for (float colour : {0.0f, 1.0f})
    {
        // A new unit for each colour setting, so no filter state carries over.
        QM33AudioProcessor unit;
        qm::test::setPlain (unit.parameters, "peakReduction", 0.0f);
        qm::test::setPlain (unit.parameters, "gain", unity);
        qm::test::setPlain (unit.parameters, "colour", colour);
        unit.prepareToPlay (48000.0, 480);

        double inSquares = 0.0, outSquares = 0.0;
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        // t runs on across blocks, which keeps the sine continuous. A cycle is 48 samples, so
        // every block holds ten whole cycles.
        for (int n = 0, t = 0; n < 100; ++n)
        {
            for (int i = 0; i < 480; ++i, ++t)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t / 48000.0));
            const bool measured = n >= 50; // past the start-up of the filters
            // The input has to be summed before processBlock, which overwrites the buffer with the
            // output.
            for (int i = 0; measured && i < 480; ++i)
                inSquares += (double) (block.getSample (0, i) * block.getSample (0, i));
            unit.processBlock (block, midi);
            for (int i = 0; measured && i < 480; ++i)
                outSquares += (double) (block.getSample (0, i) * block.getSample (0, i));
        }
        // Both sums cover the same 24000 samples, so their ratio is the power gain and needs no
        // averaging.
        EXPECT_NEAR (10.0 * std::log10 (outSquares / inSquares), 0.0, 0.5)
            << tooltip << ", colour " << colour;
    }
}

TEST_F (PanelFixture, NeedleLiesOnThePrintedZeroAndEndMarks)
{
    const auto& m = qm::QM33PanelGeometry::meter;
    const auto& meter = panel.getMeter();
    // Compares the needle with the geometry's scale: 0 dB on its mark and +3 dB at position 1, the
    // end of the scale, within one degree.
    for (auto [db, markPosition] : {std::pair{0.0f, m.positionOf (0.0f)}, {3.0f, 1.0f}})
        EXPECT_NEAR (juce::radiansToDegrees (meter.needleAngle (qm::analog::PlateMeter::needleTarget (db))),
                     juce::radiansToDegrees (m.angleOf (markPosition)), 1.0f)
            << db;

    const auto plate = qm::getPackImage (qm::QM33PanelGeometry::plateImage);
    // The geometry is in plate pixels, so the picture must be at full size for the sampling below
    // to hit the right spots.
    ASSERT_EQ (plate.getWidth(), 1920);
    auto inkAlong = [&] (float angle) { return qm::test::darkestAlongNeedle (plate, m, angle); };
    const float zero = meter.needleAngle (qm::analog::PlateMeter::needleTarget (0.0f));
    // Checks against the artwork itself: the line at zero must be darker, by more than 0.25, than
    // one three degrees before it, which shows that the needle covers the printed mark.
    EXPECT_LT (inkAlong (zero), inkAlong (zero - juce::degreesToRadians (3.0f)) - 0.25f);
}

TEST (QM33Editor, ShowsThePanelUnderTheToolbarAndClosesCleanly)
{
    QM33AudioProcessor processor;
    // The editor is destroyed at the end of each round while the processor lives on, so later
    // rounds test reopening on the same instance.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* shell = dynamic_cast<QM33AudioProcessorEditor*> (editor.get());
        ASSERT_NE (shell, nullptr);
        auto* panel = dynamic_cast<QM33Panel*> (shell->getContent());
        ASSERT_NE (panel, nullptr);
        // Round 0 opens at 1100, with a 38-pixel toolbar above a 304-pixel panel. The resize below
        // is remembered, so later rounds open at 800, with 28 and 221.
        const int width = round == 0 ? 1100 : 800; // the instance keeps its width
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, juce::roundToInt ((float) width * 0.03448276f), width,
                                                             juce::roundToInt ((float) width / (960.0f / 265.0f))));

        shell->setEditorWidth (800);
        EXPECT_EQ (panel->getWidth(), 800);
        EXPECT_FLOAT_EQ (panel->getMeter().scale, 800.0f / 1920.0f);
    }
}
