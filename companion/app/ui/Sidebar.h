#pragma once

#include "HarborLook.h"
#include "Page.h"

#include <functional>

namespace qmh
{
/** The left column of the main window: logo, the "Plug-ins" entry with its update badge, the
    account caption and button, and the Settings gear with its dot. It shows what the controller
    tells it and reports clicks through onPage and onAccount. */
class Sidebar : public juce::Component
{
public:
    Sidebar();

    /** A page was chosen. */
    std::function<void (Page page)> onPage;
    /** The account button was clicked. */
    std::function<void()> onAccount;

    /** The signed-in e-mail, empty when nobody is signed in. */
    void setAccount (const juce::String& email);

    /** Highlights the entry of the page shown (none for the Settings page). */
    void setSelected (Page page);

    /** The badge count (QM Harbor's own update excluded) and the gear's dot for a newer QM Harbor;
        repaints and updates the gear's tooltip only when either changes. */
    void setUpdateMarks (int count, bool dot);

    /** The entry under the mouse, or -1. */
    void setHover (int entry);

    /** The entry at a point, or -1 (right and bottom edges excluded). */
    int entryAt (juce::Point<int> position) const;

    static juce::Rectangle<int> entryBounds (int entry, int width);
    /** The badge on the "Plug-ins" entry for a count, within a sidebar of this width. */
    static juce::Rectangle<float> badgeBounds (int count, int width);

    int getHover() const { return hover; }
    int getUpdateCount() const { return updateCount; }
    bool hasUpdateDot() const { return updateDot; }
    const juce::String& getCaption() const { return caption; }
    IconButton& getSettingsButton() { return settingsButton; }
    juce::TextButton& getAccountButton() { return accountButton; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void paintEntry (juce::Graphics&, int entry);

    int selected = 0;
    int hover = -1;
    int updateCount = 0;
    bool updateDot = false;
    juce::String caption;
    IconButton settingsButton{"Settings"};
    juce::TextButton accountButton{"Sign in"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sidebar)
};
} // namespace qmh
