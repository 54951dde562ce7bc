/*
 * Checks the sidebar on its own, without a controller: state goes in through setAccount and
 * setUpdateMarks, and clicks come out through the onPage and onAccount callbacks. Mouse events are
 * made up and passed straight to the handlers. What is only painted, the update badge and the dot
 * on the gear, is checked by rendering the sidebar to an image and sampling single pixels. The
 * coordinates depend on the fixture's size of 214 by 740.
 */
#include "UiTestSupport.h"
#include "companion/app/ui/Sidebar.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;

namespace
{
struct SidebarFixture : ::testing::Test
{
    SidebarFixture() { sidebar.setSize (214, 740); }
    // Members are destroyed in reverse order, so look goes before sidebar. Detaching it here keeps
    // the sidebar from pointing to a destroyed look in the test that sets one.
    ~SidebarFixture() override { sidebar.setLookAndFeel (nullptr); }

    Sidebar sidebar;
    HarborLook look;
};
} // namespace

TEST_F (SidebarFixture, TheAccountSetsButtonTooltipAndCaption)
{
    // The last case repeats the first, to show that signing out restores all three texts.
    const struct
    {
        const char* email;
        const char* text;
        const char* tooltip;
        const char* caption;
    } cases[] = {
        {"", "Sign in", "Sign in with the e-mail address of your purchase", "NOT SIGNED IN"},
        {"ann@example.com", "ann@example.com", "Your Quillmere account", "ACCOUNT"},
        {"", "Sign in", "Sign in with the e-mail address of your purchase", "NOT SIGNED IN"},
    };
    // The caption stays empty until the first setAccount; even an empty address then counts as an
    // answer and gives "NOT SIGNED IN".
    EXPECT_EQ (sidebar.getCaption(), "");
    for (const auto& c : cases)
    {
        sidebar.setAccount (c.email);
        EXPECT_EQ (sidebar.getAccountButton().getButtonText(), c.text);
        EXPECT_EQ (sidebar.getAccountButton().getTooltip(), c.tooltip);
        EXPECT_EQ (sidebar.getCaption(), c.caption);
    }
    EXPECT_EQ (sidebar.getAccountButton().getComponentID(), "account");
    EXPECT_EQ (styleOf (sidebar.getAccountButton()), "ghost");
}

TEST_F (SidebarFixture, TheEntryIsHitInsideItsBoxAndNotOnItsRightOrBottomEdge)
{
    // The box runs from 8 to 206 across and from 112 to 148 down, with the end values excluded: x
    // 205 and y 147 still hit, 206 and 148 do not. A miss is -1.
    const struct
    {
        int x, y, entry;
    } cases[] = {
        {8, 112, 0},    {205, 112, 0},  {8, 147, 0},    {205, 147, 0},  {7, 120, -1},
        {206, 120, -1}, {100, 111, -1}, {100, 148, -1}, {100, 700, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        EXPECT_EQ (sidebar.entryAt ({c.x, c.y}), c.entry);

        juce::Array<Page> pages;
        // Set again in each pass because it captures that pass's own array.
        sidebar.onPage = [&pages] (Page page) { pages.add (page); };
        // Pressing is enough to change the page; no release follows.
        sidebar.mouseDown (mouseAt (sidebar, {c.x, c.y}));
        EXPECT_EQ (pages.size(), c.entry >= 0 ? 1 : 0);
        if (!pages.isEmpty())
        {
            EXPECT_EQ (pages[0], Page::plugins);
        }

        // Moving to a spot outside the entry must clear the hover by itself, without the mouse
        // leaving the sidebar.
        sidebar.mouseMove (mouseAt (sidebar, {c.x, c.y}));
        EXPECT_EQ (sidebar.getHover(), c.entry);
    }
    sidebar.mouseExit (mouseAt (sidebar, {300, 300}));
    EXPECT_EQ (sidebar.getHover(), -1);
}

TEST_F (SidebarFixture, ButtonsReportThroughTheCallbacksAndSitAtTheBottom)
{
    juce::StringArray calls;
    sidebar.onPage = [&calls] (Page page) { calls.add (page == Page::settings ? "page settings" : "page plug-ins"); };
    sidebar.onAccount = [&calls] { calls.add ("account"); };
    sidebar.getSettingsButton().onClick();
    sidebar.getAccountButton().onClick();
    EXPECT_EQ (calls, juce::StringArray ({"page settings", "account"}));

    // Both buttons are centred on the same line: 690 + 16 and 688 + 18 are both 706. The account
    // button ends at 162, leaving 6 before the gear.
    EXPECT_EQ (sidebar.getSettingsButton().getBounds(), juce::Rectangle<int> (168, 690, 32, 32));
    EXPECT_EQ (sidebar.getAccountButton().getBounds(), juce::Rectangle<int> (8, 688, 154, 36));

    // Invoking an empty std::function throws, so the handlers have to test their callbacks first.
    Sidebar unwired;
    unwired.getSettingsButton().onClick(); // no callback set: nothing happens
    unwired.getAccountButton().onClick();
}

TEST_F (SidebarFixture, UpdateMarksSetTheGearTooltipOnlyWhenTheyChange)
{
    EXPECT_EQ (sidebar.getSettingsButton().getTooltip(), "Settings");
    sidebar.setUpdateMarks (0, true);
    EXPECT_EQ (sidebar.getSettingsButton().getTooltip(), "Settings: a new QM Harbor is available");
    // Two plug-in updates alone leave the gear's tooltip plain. The count and the app's own update
    // are separate marks, and each call replaces both.
    sidebar.setUpdateMarks (2, false);
    EXPECT_EQ (sidebar.getSettingsButton().getTooltip(), "Settings");
    EXPECT_EQ (sidebar.getUpdateCount(), 2);
    EXPECT_FALSE (sidebar.hasUpdateDot());
}

TEST_F (SidebarFixture, TheBadgeIsWiderFromTenAndTheGearDotShowsANewQMHarbor)
{
    // The colours sampled below come from this look, so it has to be set before the first
    // snapshot.
    sidebar.setLookAndFeel (&look);
    // On the badge's middle row: x 172 and 196 lie outside the 22-wide badge, inside the 28-wide one.
    const struct
    {
        int count;
        bool dot;
        // Nine and ten sit on either side of the width change. Zero together with a dot shows that
        // the dot does not depend on the badge.
        bool wide;
    } cases[] = {{9, false, false}, {10, true, true}, {0, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        sidebar.setUpdateMarks (c.count, c.dot);
        // Rendered anew after each change of the marks, as an earlier image would still show the
        // old ones.
        const auto image = snapshot (sidebar);

        // Around the badge lies the selected entry's highlight.
        const auto edge = c.wide ? harborAccent : harborLight;
        EXPECT_TRUE (sameColour (image.getPixelAt (172, 130), edge));
        EXPECT_TRUE (sameColour (image.getPixelAt (196, 130), edge));
        // x 174 is inside the badge at either width, so this pixel tells whether a badge is drawn
        // at all. With a count of 0 the highlight shows through.
        EXPECT_TRUE (sameColour (image.getPixelAt (174, 130), c.count > 0 ? harborAccent : harborLight));
        // badgeBounds gives 22 even for a count of 0, so the bounds alone do not tell whether a
        // badge is painted.
        EXPECT_EQ (Sidebar::badgeBounds (c.count, 214).getWidth(), c.count < 10 ? 22.0f : 28.0f);

        // The dot's centre, 4 in from the gear's right edge and 5 down from its top.
        EXPECT_TRUE (sameColour (image.getPixelAt (196, 695), c.dot ? harborAccent : harborBand));
    }
}
