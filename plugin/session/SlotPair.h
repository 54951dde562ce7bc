#pragma once

#include "SessionSnapshot.h"

#include <optional>

namespace qm
{
/** The A/B slots of a session: which one is shown (0 = A, 1 = B) and the state of the other.
    The other slot is empty until the first switch or copy. The session guards it with its own
    lock and applies what a switch shows. */
class SlotPair
{
public:
    int getShown() const noexcept { return shown; }
    bool hasOther() const noexcept { return other.has_value(); }
    const std::optional<SessionSnapshot>& getOther() const noexcept { return other; }

    /** Whether selecting the slot would switch: it is 0 or 1 and not the one shown. */
    bool canSwitchTo (int slot) const noexcept { return slot != shown && (slot == 0 || slot == 1); }

    /** What a switch away from current shows: the other slot, or current itself on the first
        switch, so that both slots start with the same settings. */
    SessionSnapshot stateToShow (const SessionSnapshot& current) const { return other.value_or (current); }

    /** After a switch: the slot is shown and the state that was shown becomes the other one. */
    void switched (int slot, SessionSnapshot previouslyShown)
    {
        other = std::move (previouslyShown);
        shown = slot;
    }

    void setOther (SessionSnapshot snapshot) { other = std::move (snapshot); }

    /** Both slots as a restored state has them; a slot outside 0..1 is limited into it. */
    void restore (int slot, std::optional<SessionSnapshot> otherSlot)
    {
        shown = juce::jlimit (0, 1, slot);
        other = std::move (otherSlot);
    }

private:
    int shown = 0;
    std::optional<SessionSnapshot> other;
};
} // namespace qm
