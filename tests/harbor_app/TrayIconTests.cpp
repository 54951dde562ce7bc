/*
 * Checks the tray icon's picture, tooltip and menu, with a presenter that records what it is
 * handed in place of a display. The image tests read single pixels of makeTrayImage, while the
 * fixture tests build a Controller and a TrayIcon on top of a faked installed plug-in. A test sets
 * the current manifest, calls refreshState() on the controller so that the pending updates follow,
 * and then reads the menu or the recorded picture. The manifest is state outside the fixture, so
 * it is emptied after each fixture test.
 */
#include "companion/HarborTestSupport.h"

#include "companion/app/Controller.h"
#include "companion/app/TrayIcon.h"
#include "companion/app/ui/HarborLook.h"
#include "companion/services/Manifest.h"
#include "platform/Folders.h"
#include "support/MessagePump.h"

#include <gmock/gmock.h>

#include <atomic>

using namespace qmh;
using qmh::test::ScopedEnv;

namespace
{
const juce::Colour tint { 0xffe3a344 };

// Grows a box by one 1x1 square per pixel with any alpha, so even faint antialiased edges count. A
// fully transparent image gives an empty rectangle, which callers must check first.
juce::Rectangle<int> opaqueBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

float distanceToBadgeCentre (int x, int y)
{
    return juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ 28.0f, 8.0f });
}

// The presenter captures this object's address, so it must be declared before the TrayIcon that
// uses it and must not be copied or moved meanwhile.
struct Presented
{
    int count = 0;
    juce::Image colour, templ;
    juce::String tooltip;
    TrayIcon::Presenter presenter()
    {
        return [this] (const juce::Image& c, const juce::Image& t, const juce::String& text)
        {
            ++count;
            colour = c;
            templ = t;
            tooltip = text;
        };
    }
};

juce::StringArray menuLines (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        lines.add (it.getItem().isSeparator ? juce::String ("-")
                                            : it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    return lines;
}

// Runs the item's action directly, without opening the menu. A text that matches nothing is passed
// over silently, so the caller has to check the effect.
void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            it.getItem().action();
}

class TrayIconTest : public ::testing::Test
{
protected:
    // Leaves QM-11 1.0.1 as the sole content of the VST3 folder, so a manifest offering qm11 1.0.2
    // yields an update. The folder is deleted first because bundles from an earlier test would
    // change the pending list.
    void SetUp() override
    {
        qm::platform::vst3Folder().deleteRecursively();
        const auto resources = qm::platform::vst3Folder().getChildFile ("QM-11.vst3/Contents/Resources");
        ASSERT_TRUE (resources.createDirectory().wasOk());
        resources.getChildFile ("moduleinfo.json").replaceWithText (R"({"Version": "1.0.1"})");
    }

    void TearDown() override { setCurrentManifest ({}); }

    // Stays above the two variables, since members are initialised in order of declaration and
    // both read it.
    const juce::File folder = qm::test::freshFolder ("tray");
    ScopedEnv state { "QM_HARBOR_STATE", folder.getChildFile ("state").getFullPathName() };
    ScopedEnv account { "QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName() };
    qmh::test::ScopedCurrentManifest keepManifest;
};
} // namespace

TEST (TrayImage, StarSitsOnItsAxisInsideTheFittedSquareInTheTint)
{
    const auto image = makeTrayImage (tint, false);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 36, 36));
    const auto star = opaqueBounds (image);
    ASSERT_FALSE (star.isEmpty());
    // A 36 pixel image less one pixel on each side leaves the 34 pixel square.
    EXPECT_TRUE (juce::Rectangle<int> (1, 1, 34, 34).contains (star)) << star.toString();
    // Cut around its own axis, the star is centred: equal margins left and right.
    EXPECT_LE (std::abs (star.getX() - (36 - star.getRight())), 1) << star.toString();
    EXPECT_GE (star.getHeight(), 26) << "the emblem's square fitted to 34 pixels";

    const auto centre = image.getPixelAt (18, 18);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_EQ (centre.withAlpha ((juce::uint8) 255), tint);
    EXPECT_EQ (makeTrayImage (harborBlack, false).getPixelAt (18, 18), harborBlack);
}

TEST (TrayImage, BadgeIsARedDotSetOffByATransparentRing)
{
    const auto plain = makeTrayImage (tint, false);
    const auto badged = makeTrayImage (tint, true);
    EXPECT_EQ (badged.getPixelAt (28, 8), juce::Colour (0xffd8483a));
    EXPECT_EQ (badged.getPixelAt (22, 8).getRed(), 0xd8) << "the dot is 14 across";

    int ringPixelsThatHeldStar = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
        {
            const auto d = distanceToBadgeCentre (x, y);
            // The dot has radius 7 and the ring ends near 10. The bands leave gaps at both edges,
            // where pixels may be partly covered: (28, 17) is about 9.51 away and must be clear,
            // (28, 18) is about 10.51 away and must equal the plain image.
            if (d >= 7.6f && d < 10.0f)
            {
                EXPECT_EQ (badged.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
                ringPixelsThatHeldStar += plain.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
            else if (d >= 10.5f)
            {
                EXPECT_EQ (badged.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << "," << y;
            }
        }
    // Without this count the ring check would also pass where the plain image was empty anyway.
    EXPECT_GT (ringPixelsThatHeldStar, 0) << "the ring cuts into the star";
}

TEST (TrayTooltip, NamesOneUpdateAndCountsSeveral)
{
    const Update qm11 { "qm11", "QM-11", "1.0.2", {} };
    const Update harbor { "harbor", "QM Harbor", "1.0.2", {} };
    EXPECT_EQ (trayTooltip ({}), "QM Harbor");
    EXPECT_EQ (trayTooltip ({ harbor }), "QM Harbor: QM Harbor 1.0.2 available");
    // Entries are counted, not distinct products: qm11 appears twice and the total is still 3.
    EXPECT_EQ (trayTooltip ({ qm11, qm11, harbor }), "QM Harbor: 3 updates available");
}

TEST_F (TrayIconTest, MenuFollowsThePendingUpdatesAndTheBusyFlag)
{
    Controller controller (false);
    HarborLook look;
    juce::Array<Page> opened;
    Presented presented;
    TrayIcon icon (controller, look, [&] (Page page) { opened.add (page); }, presented.presenter());

    EXPECT_EQ (menuLines (icon.makeMenu()), (juce::StringArray { "Open QM Harbor", "Check for updates", "-", "Quit QM Harbor" }));
    EXPECT_EQ (presented.tooltip, "QM Harbor");

    setCurrentManifest (qmh::test::manifestWith ({ { "harbor", "1.0.2" } }));
    controller.refreshState();
    const auto harborOnly = icon.makeMenu();
    EXPECT_EQ (menuLines (harborOnly), (juce::StringArray { "QM Harbor 1.0.2 available", "-", "Open QM Harbor",
                                                            "Check for updates", "-", "Quit QM Harbor" }));
    // The update of QM Harbor itself leads to the settings page, while the plain open entry leads
    // to the plug-ins.
    choose (harborOnly, "QM Harbor 1.0.2 available");
    choose (harborOnly, "Open QM Harbor");
    EXPECT_EQ (opened, (juce::Array<Page> { Page::settings, Page::plugins }));

    setCurrentManifest (qmh::test::manifestWith ({ { "qm11", "1.0.2" }, { "harbor", "1.0.2" } }));
    controller.refreshState();
    EXPECT_EQ (menuLines (icon.makeMenu()), (juce::StringArray { "QM-11 1.0.2 available", "QM Harbor 1.0.2 available", "Update all", "-",
                                                                 "Open QM Harbor", "Check for updates", "-", "Quit QM Harbor" }));

    // Holds the task open so that the menu can be read while the controller is busy. The task must
    // run off this thread, or runTask would never return.
    std::atomic<bool> release { false };
    controller.runTask ([&] { while (! release) juce::Thread::sleep (5); return Result { true, {} }; }, nullptr);
    EXPECT_EQ (menuLines (icon.makeMenu()),
               (juce::StringArray { "QM-11 1.0.2 available", "QM Harbor 1.0.2 available", "Update all (disabled)", "-",
                                    "Open QM Harbor", "Check for updates (disabled)", "-", "Quit QM Harbor" }));
    release = true;
    // The task refers to the local flag, so the test waits for it to end before leaving the scope.
    ASSERT_TRUE (qm::test::pumpMessagesUntil ([&] { return ! controller.isBusy(); }));
}

TEST_F (TrayIconTest, RedrawsOnlyWhenTheNumberOfPendingUpdatesChanges)
{
    Controller controller (false);
    HarborLook look;
    Presented presented;
    TrayIcon icon (controller, look, [] (Page) {}, presented.presenter());
    // Set after the icon exists, because the callback refers to it. The constructor has already
    // presented once, hence the count of 1 below.
    controller.onStateChanged = [&] { icon.refresh(); };
    EXPECT_EQ (presented.count, 1);
    EXPECT_NE (presented.colour.getPixelAt (28, 8), juce::Colour (0xffd8483a)) << "no badge without updates";

    controller.refreshState();
    EXPECT_EQ (presented.count, 1);

    setCurrentManifest (qmh::test::manifestWith ({ { "qm11", "1.0.2" } }));
    controller.refreshState();
    EXPECT_EQ (presented.count, 2);
    EXPECT_EQ (presented.tooltip, "QM Harbor: QM-11 1.0.2 available");
    EXPECT_EQ (presented.colour.getPixelAt (28, 8), juce::Colour (0xffd8483a));
    EXPECT_EQ (presented.templ.getPixelAt (18, 18), harborBlack);

    // One update replaced by another: same count, so picture and tooltip stay.
    setCurrentManifest (qmh::test::manifestWith ({ { "harbor", "1.0.2" } }));
    controller.refreshState();
    EXPECT_EQ (presented.count, 2);
    EXPECT_EQ (icon.getTooltip(), "QM Harbor: QM-11 1.0.2 available");
}
