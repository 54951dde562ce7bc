/*
 * Keeps two stacks of session snapshots and moves states between them. Undo and redo each take the
 * caller's current state, put it on the opposite stack and return the one to apply; applying it is
 * left to the caller.
 */
#include "UndoHistory.h"

namespace qm
{
bool UndoHistory::push (SessionSnapshot before)
{
    if (!undoStack.empty() && sessionvalues::sameState (undoStack.back(), before.values, before.presetName))
        return false;

    undoStack.push_back (std::move (before));
    // The 65th entry pushes out the oldest.
    if ((int)undoStack.size() > maxEntries)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
    return true;
}

std::optional<SessionSnapshot> UndoHistory::undo (SessionSnapshot current)
{
    // With entries A, B, B and current B, both B entries go and A is returned. Dropped entries do
    // not reach the redo stack.
    while (!undoStack.empty() && sessionvalues::sameState (undoStack.back(), current.values, current.presetName))
        undoStack.pop_back();

    if (undoStack.empty())
        return std::nullopt;

    auto previous = std::move (undoStack.back());
    undoStack.pop_back();
    redoStack.push_back (std::move (current));
    return previous;
}

std::optional<SessionSnapshot> UndoHistory::redo (SessionSnapshot current)
{
    if (redoStack.empty())
        return std::nullopt;

    auto next = std::move (redoStack.back());
    redoStack.pop_back();
    undoStack.push_back (std::move (current)); // undo + redo never exceed the bound, so no trim here
    return next;
}

bool UndoHistory::canUndo (const std::vector<float>& values, const juce::String& presetName) const
{
    // The whole stack is searched because undo skips equal entries at the top.
    for (const auto& entry : undoStack)
        if (!sessionvalues::sameState (entry, values, presetName))
            return true;
    return false;
}

void UndoHistory::clear()
{
    undoStack.clear();
    redoStack.clear();
}
} // namespace qm
