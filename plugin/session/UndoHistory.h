#pragma once

#include "SessionSnapshot.h"

#include <optional>
#include <vector>

namespace qm
{
/** The undo and redo stacks of a session, oldest entry first. Together they never hold more
    than maxEntries: an entry reaches the redo stack only by leaving the undo stack, and every
    push empties the redo stack. The session guards it with its own lock. */
class UndoHistory
{
public:
    static constexpr int maxEntries = 64;

    /** Records the state before a change. False, and nothing changes, when the newest entry is
        already the same state. */
    bool push (SessionSnapshot before);

    /** The state to go back to, after dropping the newest entries that equal current (they would
        undo nothing); current moves to the redo stack. Nothing when no entry is left. */
    std::optional<SessionSnapshot> undo (SessionSnapshot current);

    /** The state to go forward to; current moves to the undo stack. Nothing when there is none. */
    std::optional<SessionSnapshot> redo (SessionSnapshot current);

    /** Whether an entry differs from the given state, so that undo would change something. */
    bool canUndo (const std::vector<float>& values, const juce::String& presetName) const;
    bool canRedo() const noexcept { return !redoStack.empty(); }

    void clear();
    int getNumUndoEntries() const noexcept { return (int)undoStack.size(); }
    int getNumRedoEntries() const noexcept { return (int)redoStack.size(); }

private:
    std::vector<SessionSnapshot> undoStack;
    std::vector<SessionSnapshot> redoStack;
};
} // namespace qm
