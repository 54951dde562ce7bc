/*
 * Tests the session's central state: where a new instance starts, the two slots, undo, the
 * modified flag, and the messages sent to the host and to listeners. Each test acts on a
 * processor's session and observes it through parameter values, a recorder of host gestures or a
 * counter of change callbacks. Recorder and counter accumulate, so they are emptied before the
 * step under test. Values are normalised from 0 to 1 and compared with a small tolerance.
 */
#include "SessionTestSupport.h"

namespace qm::test
{
namespace
{
    using SessionCoreTest = SessionTest;

    // Lets a test give input in plain units where the parameter calls expect 0 to 1.
    float normalisedInput (TestProcessor& p, float plain)
    {
        return Session::toNormalised (p.param ("input"), plain);
    }
} // namespace

TEST_F (SessionCoreTest, NewInstanceStartsOnFirstFactoryPresetWithNothingToUndoAndWritesNothing)
{
    TestProcessor p;
    auto& s = *p.session;
    EXPECT_EQ (s.getPresetName(), "Init");
    EXPECT_EQ (s.getFactoryIndex(), 0);
    EXPECT_EQ (s.getUserPresetFile(), juce::File());
    EXPECT_EQ (s.getSlot(), 0);
    EXPECT_FALSE (s.canUndo());
    EXPECT_FALSE (s.canRedo());
    EXPECT_FALSE (s.isModified());
    EXPECT_FALSE (settingsFile().exists()) << "reading a setting must not create the file";
}

TEST_F (SessionCoreTest, ConfigWithoutFactoryPresetsIsNamedDefault)
{
    // The false leaves the factory presets out of the configuration.
    TestProcessor p (testConfig (productName, false));
    EXPECT_EQ (p.session->getPresetName(), "Default");
    p.session->stepPreset (1); // nothing to step to
    EXPECT_EQ (p.session->getPresetName(), "Default");
}

TEST_F (SessionCoreTest, DefaultPresetSettingDecidesWhereNewInstancesStart)
{
    const auto userFile = writeFile (presetFolder().getChildFile ("Mine.qmpreset"),
                                     presetText ("My Preset", "<Param id=\"input\" value=\"-7.0\"/>"));
    struct Case
    {
        juce::String setting;
        juce::String expectedName;
        int expectedFactory;
    };
    // An unusable setting falls back to the first factory preset. The user preset takes its name
    // from the XML attribute, hence "My Preset" and not "Mine", and its factory index is -1.
    const Case cases[] = {
        {"factory:5", "Factory 5", 5},
        {"factory: 7x", "Factory 7", 7}, // read as atoi reads it
        {"factory:-3", "Init", 0},
        {"factory:0", "Init", 0},
        {"factory:abc", "Init", 0},
        {"factory:99", "Init", 0}, // beyond the list
        {"Factory:5", "Init", 0},  // the prefix is case-sensitive
        {"user:missing", "Init", 0},
        {"user:" + presetFolder().getChildFile ("Gone.qmpreset").getFullPathName(), "Init", 0},
        {"user:" + userFile.getFullPathName(), "My Preset", -1},
        {"junk", "Init", 0},
        {"", "Init", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        {
            // The writing instance is gone before the next one is built, so the setting can reach
            // it only through storage.
            TestProcessor writer;
            writer.session->setGlobalSetting ("defaultPreset", c.setting);
        }
        TestProcessor p;
        EXPECT_EQ (p.session->getPresetName(), c.expectedName);
        EXPECT_EQ (p.session->getFactoryIndex(), c.expectedFactory);
        EXPECT_FALSE (p.session->canUndo()) << "a new instance never offers an undo of its default preset";
        EXPECT_FALSE (p.session->isModified());
        if (c.expectedFactory == 5)
        {
            EXPECT_NEAR (p.param ("input").convertFrom0to1 (p.param ("input").getValue()), 5.0f, 1.0e-3f);
        }
        if (c.expectedFactory == -1)
        {
            EXPECT_EQ (p.session->getUserPresetFile(), userFile);
        }
    }
}

TEST_F (SessionCoreTest, EverySetValueReachesTheHostAsACompleteGestureAndEqualValuesAreNotSent)
{
    TestProcessor p;
    auto& s = *p.session;
    GestureRecorder host (p);

    s.loadFactoryPreset (0); // already there: nothing to send
    EXPECT_TRUE (host.events.empty());

    s.loadFactoryPreset (6);
    EXPECT_EQ (host.numSets(), 2) << "input and ratio change; the rest already hold their values";
    EXPECT_TRUE (host.allSetsAreCompleteGestures());

    // Moves output off its preset value, so the operations below have a difference to carry
    // between slots and presets.
    p.userSets ("output", 0.9f);
    host.events.clear();

    // Each of these sets values through the session.
    const std::function<void()> operations[] = {
        [&] { s.selectSlot (1); },
        [&] { s.loadFactoryPreset (3); },
        [&] { s.selectSlot (0); },
        [&] { s.stepPreset (1); },
        [&] { s.undo(); },
        [&] { s.redo(); },
        [&] { s.pasteState (presetText ("x", "<Param id=\"attack\" value=\"500\"/>")); },
    };
    for (const auto& operation : operations)
    {
        host.events.clear();
        const auto before = s.getCurrentValues();
        operation();
        const auto after = s.getCurrentValues();
        int changed = 0;
        // Counts the values that really moved, which is the number of gestures the host should
        // have seen for this operation.
        for (size_t i = 0; i < before.size(); ++i)
            changed += std::abs (before[i] - after[i]) > 1.0e-4f ? 1 : 0;
        EXPECT_TRUE (host.allSetsAreCompleteGestures());
        EXPECT_EQ (host.numSets(), changed) << "one gesture per changed value, none for equal values";
    }
}

TEST_F (SessionCoreTest, ModifiedOnlyWhenASessionParameterMovesBeyondTheTolerance)
{
    struct Case
    {
        const char* id;
        float delta;
        bool modified;
    };
    // A move of 0.00005 stays within the tolerance and 0.001 exceeds it in either direction. Power
    // and meter may move across their whole range without counting.
    const Case cases[] = {
        {"input", 5.0e-5f, false}, {"input", 1.0e-3f, true}, {"attack", -1.0e-3f, true},
        {"power", -1.0f, false},   {"meter", 1.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.delta));
        TestProcessor p;
        auto& param = p.param (c.id);
        param.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param.getValue() + c.delta));
        EXPECT_EQ (p.session->isModified(), c.modified);
    }
}

TEST_F (SessionCoreTest, SlotsSwapSessionParametersButLeavePowerAndMeterAlone)
{
    TestProcessor p;
    auto& s = *p.session;
    s.loadFactoryPreset (2);
    p.userSets ("output", 0.8f);
    const auto a = s.getCurrentValues();
    ChangeCounter changes (s);

    s.selectSlot (1);
    EXPECT_EQ (s.getSlot(), 1);
    EXPECT_TRUE (valuesNear (s.getCurrentValues(), a)) << "the first switch shows the same settings";
    // Switching slots is not an undo step: neither list gains an entry.
    EXPECT_EQ (s.getNumUndoEntries() + s.getNumRedoEntries(), 0);
    EXPECT_EQ (changes.take(), 1);

    p.userSets ("input", normalisedInput (p, -12.0f));
    p.userSets ("power", 0.0f);
    p.userSets ("meter", 1.0f);
    // Loading the preset replaces the input edit, but power and meter keep the values just set, so
    // b records them as they stood in the second slot.
    s.loadFactoryPreset (9);
    const auto b = s.getCurrentValues();

    s.selectSlot (0);
    const auto back = s.getCurrentValues();
    for (int i = 0; i < (int)back.size(); ++i)
    {
        const auto id = s.getParameters()[(size_t)i]->getParameterID();
        // Session parameters return to the first slot's values, while power and meter keep what
        // was set in the other slot.
        const auto expected = s.isSessionParameter (i) ? a[(size_t)i] : b[(size_t)i];
        EXPECT_NEAR (back[(size_t)i], expected, 1.0e-4f) << id;
    }
    EXPECT_EQ (s.getPresetName(), "Factory 2");
    EXPECT_EQ (s.getFactoryIndex(), 2);
    EXPECT_TRUE (s.isModified()) << "A's edited output still differs from its base values";
    changes.take();

    // Selecting the current slot or one outside 0 and 1 is ignored and sends no message.
    for (int ignored : {0, 2, -1})
    {
        s.selectSlot (ignored);
        EXPECT_EQ (s.getSlot(), 0);
        EXPECT_EQ (changes.take(), 0);
    }

    s.selectSlot (1);
    EXPECT_EQ (s.getPresetName(), "Factory 9");
    EXPECT_NEAR (p.param ("input").getValue(), b[(size_t)p.indexOf ("input")], 1.0e-4f);
}

TEST_F (SessionCoreTest, CopyToOtherSlotSendsAChangeAndAppliesNothing)
{
    TestProcessor p;
    auto& s = *p.session;
    GestureRecorder host (p);
    ChangeCounter changes (s);
    p.userSets ("input", 0.3f);
    changes.take();
    host.events.clear();

    s.copyToOtherSlot();
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (host.events.empty());
    EXPECT_TRUE (s.hasOtherSlot());

    // This edit comes after the copy, so the other slot must still show 0.3 when it is selected.
    p.userSets ("input", 0.7f);
    s.selectSlot (1);
    EXPECT_NEAR (p.param ("input").getValue(), 0.3f, 1.0e-4f);
}

TEST_F (SessionCoreTest, ChangeMessagesAreNotSentForUiPropertiesSettingsOrAPushOfTheSameState)
{
    TestProcessor p;
    auto& s = *p.session;
    ChangeCounter changes (s);

    s.setUiProperty ("width", 1500);
    s.setGlobalSetting ("width", 1200);
    juce::ValueTree state ("QM11");
    s.writeToState (state);
    EXPECT_EQ (changes.take(), 0);
    // The UI property and the global setting share the key "width" but are stored apart: 1200 must
    // not replace 1500.
    EXPECT_EQ ((int)s.getUiProperty ("width", 0), 1500);
    EXPECT_EQ ((int)s.getUiProperty ("missing", 7), 7);

    {
        // The first push runs with the session's lock already held by this thread and the second
        // without it. Both have to work.
        const juce::ScopedLock sl (s.getLock());
        s.pushUndoSnapshot();
    }
    EXPECT_EQ (changes.take(), 1);
    s.pushUndoSnapshot();
    EXPECT_EQ (changes.take(), 0) << "the newest entry already holds this state";
    EXPECT_EQ (s.getNumUndoEntries(), 1);

    s.loadFactoryPreset (4);
    s.loadFactoryPreset (99);
    EXPECT_EQ (changes.take(), 1) << "several messages arrive as one callback; an ignored index sends none";
}
} // namespace qm::test
