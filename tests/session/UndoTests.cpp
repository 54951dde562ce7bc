/*
 * Drives a session's undo and redo history through gestures, a preset load, a slot switch and a
 * state restore, then compares entry counts and restored values. A recorded gesture stores the
 * state it started from, so undo returns to the value before the gesture and redo to the one after
 * it. Each test builds its own TestProcessor, and the order of the steps matters because every
 * expected count builds on the steps before it.
 */
#include "SessionTestSupport.h"

#include <thread>

namespace qm::test
{
namespace
{
    using SessionUndoTest = SessionTest;
}

TEST_F (SessionUndoTest, OnlyMessageThreadGesturesThatChangeTheStatePushAnEntry)
{
    TestProcessor p;
    auto& s = *p.session;
    ChangeCounter changes (s);

    std::thread other ([&] { p.userSets ("input", 0.9f); });
    other.join();
    EXPECT_EQ (s.getNumUndoEntries(), 0) << "a gesture from another thread is not recorded";

    p.param ("output").setValueNotifyingHost (0.2f);
    EXPECT_EQ (s.getNumUndoEntries(), 0) << "host automation comes without a gesture";

    p.userSets ("input", 0.1f);
    EXPECT_EQ (s.getNumUndoEntries(), 1);
    // The gesture on the other thread, the host automation and the first recorded gesture together
    // give a count of one.
    EXPECT_EQ (changes.take(), 1);

    p.userSets ("input", 0.4f); // starts from where the first ended
    EXPECT_EQ (s.getNumUndoEntries(), 2);

    // A click that begins a gesture and changes nothing after it finds its state on top.
    p.param ("input").beginChangeGesture();
    p.param ("input").endChangeGesture();
    p.param ("input").beginChangeGesture();
    p.param ("input").endChangeGesture();
    // Three, not four: the states before 0.1, at 0.1 and at 0.4. The first click adds the 0.4
    // state, and the second finds it already there.
    EXPECT_EQ (s.getNumUndoEntries(), 3);
    EXPECT_EQ (changes.take(), 1);

    // Undo discards the entry that equals the current state and steps back past it.
    s.undo();
    EXPECT_NEAR (p.param ("input").getValue(), 0.1f, 1.0e-4f);
}

TEST_F (SessionUndoTest, SeventyGesturesKeepTheSixtyFourNewestStates)
{
    TestProcessor p;
    auto& s = *p.session;
    std::vector<float> before;
    for (int i = 0; i < 70; ++i)
    {
        // Read ahead of the gesture, so before[i] is the value that gesture i starts from and its
        // undo must bring back.
        before.push_back (p.param ("input").getValue());
        p.userSets ("input", (float)(i + 1) / 100.0f);
    }
    EXPECT_EQ (s.getNumUndoEntries(), Session::maxUndoEntries);

    while (s.canUndo())
        s.undo();
    // With a bound of 64 the six oldest states are gone, so the last undo lands on before[6], the
    // 0.06 that the sixth gesture set.
    EXPECT_NEAR (p.param ("input").getValue(), before[70 - Session::maxUndoEntries], 1.0e-4f);
    EXPECT_EQ (s.getNumUndoEntries() + s.getNumRedoEntries(), Session::maxUndoEntries)
        << "undo and redo together never exceed the bound";
}

TEST_F (SessionUndoTest, UndoThreeTimesThenRedoThreeTimesWalksTheSameStates)
{
    TestProcessor p;
    auto& s = *p.session;
    struct State
    {
        std::vector<float> values;
        juce::String name;
        int factory;
        bool modified;
    };
    auto capture = [&] { return State{s.getCurrentValues(), s.getPresetName(), s.getFactoryIndex(), s.isModified()}; };

    std::vector<State> states{capture()};
    p.userSets ("attack", 0.7f);
    states.push_back (capture());
    s.loadFactoryPreset (11);
    states.push_back (capture());
    p.userSets ("power", 0.0f); // a power toggle is a gesture too
    states.push_back (capture());
    // Taken at the newest state, so that the redo loop can be checked to rebuild the undo stack to
    // the same depth.
    const int entries = s.getNumUndoEntries();

    // The session stands at states[3], so the first undo must give states[2] and the third
    // states[0].
    for (int step = 2; step >= 0; --step)
    {
        s.undo();
        const auto now = capture();
        EXPECT_TRUE (valuesNear (now.values, states[(size_t)step].values)) << step;
        EXPECT_EQ (now.name, states[(size_t)step].name);
        EXPECT_EQ (now.factory, states[(size_t)step].factory);
        EXPECT_EQ (now.modified, states[(size_t)step].modified) << "base values come back with the entry";
    }
    EXPECT_FALSE (s.canUndo());
    EXPECT_TRUE (s.canRedo());

    for (int step = 1; step <= 3; ++step)
    {
        s.redo();
        const auto now = capture();
        EXPECT_TRUE (valuesNear (now.values, states[(size_t)step].values)) << step;
        EXPECT_EQ (now.name, states[(size_t)step].name);
        EXPECT_EQ (now.modified, states[(size_t)step].modified);
    }
    EXPECT_EQ (s.getNumUndoEntries(), entries);
    EXPECT_FALSE (s.canRedo());

    // Puts one entry on the redo side first; without it the check after the new gesture would pass
    // on an empty stack.
    s.undo();
    p.userSets ("output", 0.1f);
    EXPECT_FALSE (s.canRedo()) << "a new change after an undo drops the redo history";
}

TEST_F (SessionUndoTest, SlotSwitchAndStateRestoreClearBothStacks)
{
    TestProcessor p;
    auto& s = *p.session;
    const auto saved = p.saveState();

    auto makeHistory = [&] (float first, float second)
    {
        p.userSets ("input", first);
        p.userSets ("input", second);
        // Two gestures and one undo leave an entry on both sides, so a later empty stack can only
        // come from the clearing.
        s.undo();
        ASSERT_TRUE (s.canUndo());
        ASSERT_TRUE (s.canRedo());
    };

    makeHistory (0.2f, 0.6f);
    s.selectSlot (1);
    EXPECT_FALSE (s.canUndo());
    EXPECT_FALSE (s.canRedo());

    // The slot switch emptied both stacks, so the restore needs a history of its own to clear.
    makeHistory (0.3f, 0.7f);
    p.restoreState (saved);
    EXPECT_FALSE (s.canUndo());
    EXPECT_FALSE (s.canRedo());
}
} // namespace qm::test
