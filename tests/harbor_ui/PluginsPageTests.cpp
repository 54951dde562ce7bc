/*
 * Drives the plug-ins page and its product rows with a RecordingController, which publishes
 * whatever a test puts in its fields and logs each operation as text. Most tests run the same
 * path: make a manifest current, set the controller's fields, hand product states to the page or
 * row, then read back bounds, texts and visibility. Clicks are made by calling the onClick
 * handlers directly, so no window or message loop takes part. The manifest is state shared by the
 * whole process, so a ScopedManifest has to outlive the checks that depend on it.
 */
#include "RecordingController.h"
#include "UiTestSupport.h"
#include "companion/app/ui/PluginsPage.h"
#include "platform/Launcher.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;

namespace
{
// The order matters: row 0 is qm33, installed with 15,000,000 bytes, and row 1 is qm11, which
// productState leaves uninstalled because it gets no version. Several tests replace index 1 to
// imitate a new installation.
juce::Array<ProductState> bothProducts()
{
    return {productState ("qm33", "1.0.1", 15000000), productState ("qm11")};
}

struct PageFixture : ::testing::Test
{
    // The default height of 420 leaves 214 for the viewport under the banner and control strip, a
    // figure the list height checks rely on.
    explicit PageFixture (int height = 420)
    {
        page.setSize (906, height);
        page.setProducts (bothProducts());
        // The redraw test repeats these two calls and expects no repaint, which can hold only if
        // the page has already taken in this state.
        page.refreshButtons();
    }

    ProductRow& row (int i) { return *page.getRows()[i]; }

    // Declared before the page, which is built from a reference to it, so that it is constructed
    // first and destroyed last.
    RecordingController controller;
    PluginsPage page{controller};
};
} // namespace

TEST (PluginsPageLayout, BannerHeightFollowsTheWidthWithinItsLimits)
{
    // The middle values fit 17 % of the width: 800 gives 136 and 906 gives 154.02. The same share
    // would be 102 at 600 and 204 at 1200, so those two cases pin the lower limit of 120 and the
    // upper one of 168. Only the first pair names its type, and the list takes its element type
    // from it.
    for (auto [width, height] : {std::pair{600, 120}, {800, 136}, {906, 154}, {1200, 168}})
        EXPECT_EQ (PluginsPage::bannerHeightFor (width), height) << width;
}

TEST_F (PageFixture, TheControlStripAndViewportSitUnderTheBanner)
{
    // The strip starts 10 below the 154 high banner. The search box ends at 686 + 200 = 886, 20
    // from the page's edge, and the filter box ends at 678, 8 before the search box.
    EXPECT_EQ (page.getSearchBox().getBounds(), juce::Rectangle<int> (686, 164, 200, 32));
    EXPECT_EQ (page.getFilterBox().getBounds(), juce::Rectangle<int> (508, 164, 170, 32));
    EXPECT_EQ (page.getUpdateAllButton().getBounds(), juce::Rectangle<int> (20, 164, 150, 32));
    // Another 10 below the strip, 164 + 32 + 10 = 206, and then the rest of the page: 420 - 206 =
    // 214.
    EXPECT_EQ (page.getViewport().getBounds(), juce::Rectangle<int> (0, 206, 906, 214));
    EXPECT_EQ (page.getFilterBox().getText(), "All plug-ins");
    EXPECT_EQ (page.getUpdateAllButton().getComponentID(), "update_all");
}

TEST_F (PageFixture, SearchFiltersRowsByNameOrDescriptionAndStacksTheRest)
{
    // The viewport is 214 high, so short lists fill it and longer ones grow past it.
    const struct
    {
        // "fet" is in neither product name, so it can match by description only. " fet " and
        // "OPTICAL" show that outer spaces and letter case are ignored, and the empty query keeps
        // both rows.
        const char* query;
        juce::StringArray shown;
        bool heading;
        // Two rows end at 60 + 110 + 100 = 270 and the list is expected to reach 300. A single row
        // ends at 160, short of the viewport, so the list is stretched to 214, as it is when
        // nothing matches.
        int listHeight;
    } cases[] = {
        {"", {"QM-33", "QM-11"}, true, 300},    {"fet", {"QM-11"}, true, 214},
        {"QM-", {"QM-33", "QM-11"}, true, 300}, {"zzz", {}, false, 214},
        {" fet ", {"QM-11"}, true, 214},        {"OPTICAL", {"QM-33"}, true, 214},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.query + "\"");
        // With false the editor sends no change message of its own, so the filter runs at a known
        // moment, in the handler call that follows.
        page.getSearchBox().setText (c.query, false);
        page.getSearchBox().onTextChange(); // what typing raises

        juce::StringArray shown;
        int expectedY = 60;
        for (auto* r : page.getRows())
        {
            // A filtered-out row stays in getRows() and is merely hidden. It must not advance
            // expectedY, or the check would accept a gap in its place.
            if (!r->isVisible())
                continue;
            shown.add (r->getState().product.name);
            EXPECT_EQ (r->getBounds(), juce::Rectangle<int> (20, expectedY, 862, 100));
            expectedY += 110;
        }
        EXPECT_EQ (shown, c.shown);
        EXPECT_EQ (page.getList().empty, c.shown.isEmpty());
        // ASSERT rather than EXPECT, because the block below reads element 0. With no row shown
        // there must be no heading either.
        ASSERT_EQ (page.getList().sections.size(), c.heading ? 1 : 0);
        if (c.heading)
        {
            EXPECT_EQ (page.getList().sections[0].title, "Compressors & Limiters");
            EXPECT_EQ (page.getList().sections[0].y, 14);
        }
        // The width stays 8 less than the page's 906 for short and long lists alike, so rows do
        // not change width while the user types.
        EXPECT_EQ (page.getList().getWidth(), 898);
        EXPECT_EQ (page.getList().getHeight(), c.listHeight);
    }
}

TEST (PluginsPageLayout, ANewCategoryGetsItsOwnHeadingAndAnEmptyOneNone)
{
    RecordingController controller;
    PluginsPage page (controller);
    page.setSize (906, 600);
    auto first = productState ("qm33");
    auto second = productState ("qm11");
    // The same id as the second state on purpose: the page still has to give each state a row of
    // its own.
    auto third = productState ("qm11");
    second.product.category = "Tools";
    // An empty category neither opens a section nor needs one, so this row simply follows the
    // "Tools" row.
    third.product.category = {};
    page.setProducts ({first, second, third});

    const auto& sections = page.getList().sections;
    ASSERT_EQ (sections.size(), 2);
    EXPECT_EQ (sections[1].title, "Tools");
    // The first row occupies 60 to 160 and the next slot starts at 60 + 110 = 170, which the
    // heading takes. Its row follows 46 lower at 216, the same distance as from the first heading
    // at 14 to the first row at 60, and the third row comes at 216 + 110 = 326.
    EXPECT_EQ (sections[1].y, 170);
    EXPECT_EQ (page.getRows()[1]->getY(), 216);
    EXPECT_EQ (page.getRows()[2]->getY(), 326); // no heading for an empty category
}

TEST (ProductRows, ButtonsFollowTheStateTheManifestAndTheController)
{
    // The inputs of one case. An empty installed version means not installed, and no offer means a
    // valid manifest without entries. The last three members go to the controller, and their
    // defaults describe an idle one.
    struct Given
    {
        const char* situation;
        juce::String installed;
        std::optional<ManifestEntry> offer;
        bool busy = false;
        juce::String installing = {};
        double progress = 0;
    };
    // Text, style and enabling are checked for hidden buttons too, which is why a row without an
    // offer still expects "Update to " with nothing after it. In these cases the button is enabled
    // exactly when the controller is not busy.
    struct Shown
    {
        bool mainVisible;
        const char* mainText;
        const char* style;
        bool enabled;
        bool whatsNew;
    };
    // Has notes, so "What's new" can appear. It does so only over an older installed version, and
    // it gives way while this very product is installing.
    const auto newer = entry ("qm11", "1.0.2", "Faster");
    const struct
    {
        Given given;
        Shown shown;
    } cases[] = {
        {{"not installed, offered", {}, entry ("qm11", "1.0.1")}, {true, "Install", "outline", true, false}},
        {{"not installed, not offered", {}, std::nullopt}, {false, "Install", "outline", true, false}},
        {{"older, with notes", "1.0.1", newer}, {true, "Update to 1.0.2", "accent", true, true}},
        {{"older, no notes", "1.0.1", entry ("qm11", "1.0.2")}, {true, "Update to 1.0.2", "accent", true, false}},
        {{"same version", "1.0.2", newer}, {false, "Update to 1.0.2", "accent", true, false}},
        {{"installed, not offered", "1.0.1", std::nullopt}, {false, "Update to ", "accent", true, false}},
        {{"installing at 0.45", "1.0.1", newer, true, "qm11", 0.45}, {true, "Installing 45%", "accent", false, false}},
        {{"installing at the start", {}, newer, true, "qm11", 0.0}, {true, "Installing 0%", "outline", false, false}},
        {{"busy", "1.0.1", newer, true}, {true, "Update to 1.0.2", "accent", false, true}},
        {{"another installing", {}, newer, true, "qm33", 0.3}, {true, "Install", "outline", false, false}},
    };

    for (const auto& [given, c] : cases)
    {
        SCOPED_TRACE (given.situation);
        // Both branches construct the object in place, so its destructor runs once, at the end of
        // this pass. A temporary destroyed here would put the previous manifest back before the
        // row had read the new one.
        ScopedManifest manifest = given.offer ? ScopedManifest ({*given.offer}) : ScopedManifest();
        RecordingController controller;
        controller.busy = given.busy;
        controller.installingId = given.installing;
        controller.installProgress = given.progress;

        ProductRow row (controller);
        row.setSize (862, 100);
        // The only update the row gets, so the manifest and the controller's fields must be in
        // place by now. productState drops the byte count when the version is empty.
        row.setProduct (productState ("qm11", given.installed, 1 << 20));

        auto& main = row.getMainButton();
        EXPECT_EQ (main.isVisible(), c.mainVisible);
        EXPECT_EQ (main.getButtonText(), c.mainText);
        EXPECT_EQ (styleOf (main), c.style);
        EXPECT_EQ (main.isEnabled(), c.enabled);
        EXPECT_EQ (row.getWhatsNewButton().isVisible(), c.whatsNew);
        // The menu button stays usable in every case, even while an installation runs.
        EXPECT_TRUE (row.getMoreButton().isVisible());
        EXPECT_TRUE (row.getMoreButton().isEnabled());

        if (c.mainVisible)
        {
            // Right-aligned 56 from the card's edge, higher when "What's new" sits below it.
            EXPECT_EQ (main.getRight(), 862 - 56);
            // Only a lower bound, so a longer text may widen the button to the left while its
            // right edge stays put.
            EXPECT_GE (main.getWidth(), 118);
            EXPECT_EQ (main.getY(), c.whatsNew ? 24 : 33);
            EXPECT_EQ (row.getButtonsLeft(), main.getX());
        }
        else
        {
            // Without a main button the limit moves to 814, which is 8 past the place where that
            // button would have ended.
            EXPECT_EQ (row.getButtonsLeft(), 862 - 56 + 8);
        }
    }
}

TEST (ProductRows, TooltipsAndWhatsNewNameTheOffer)
{
    ScopedManifest manifest ({entry ("qm11", "1.0.2", "Faster attack"), entry ("qm33", "1.0.1")});
    RecordingController controller;
    ProductRow installed (controller), fresh (controller);
    installed.setProduct (productState ("qm11", "1.0.1"));
    fresh.setProduct (productState ("qm33"));

    EXPECT_EQ (installed.getMainButton().getTooltip(), "Download and install QM-11 1.0.2");
    // A first installation leaves the version out, although the manifest offers 1.0.1. An update
    // names it.
    EXPECT_EQ (fresh.getMainButton().getTooltip(), "Download and install QM-33");
    EXPECT_EQ (installed.getWhatsNewButton().getTooltip(), "What is new in this version");

    installed.getWhatsNewButton().onClick();
    installed.getMainButton().onClick();
    // Two clicks but one dialog: the main button installs directly. The size is asserted first
    // because indexing a std::vector past its end is undefined.
    ASSERT_EQ (controller.dialogs.size(), 1u);
    EXPECT_EQ (controller.dialogs[0].name, "QM-11");
    EXPECT_EQ (controller.dialogs[0].notes, "Faster attack");
    EXPECT_EQ (controller.calls, juce::StringArray ({"showUpdateDialog qm11 1.0.2", "installProduct qm11"}));
}

TEST (ProductRows, TheVersionLineShowsVersionAndWholeMegabytes)
{
    const struct
    {
        juce::String version;
        // A megabyte is 1,048,576 bytes here: 15,000,000 is 14.3 of them and shows as 14. 300,000
        // is only 0.29 but shows as 1, so a small bundle never reads as 0 MB. A size of 0 counts
        // as unknown and gets a dash.
        juce::int64 bytes;
        // Written as UTF-8 bytes and decoded through CharPointer_UTF8 below, so the expected text
        // does not depend on the encoding the source is compiled with.
        const char* text;
    } cases[] = {
        {"1.0.1", 0, "v1.0.1  \xc2\xb7  \xe2\x80\x94"},
        {"1.0.1", 300000, "v1.0.1  \xc2\xb7  1 MB"},
        {"1.0.1", 15000000, "v1.0.1  \xc2\xb7  14 MB"},
        {{}, 0, "Not installed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProductRow::versionLine (productState ("qm11", c.version, c.bytes)),
                   juce::String (juce::CharPointer_UTF8 (c.text)));
}

TEST (ProductRows, TheMoreMenuOffersInstallWhenPossibleAndShowsBundlesByFileName)
{
    struct Item
    {
        juce::String text;
        bool enabled;
    };
    const auto itemsOf = [] (juce::PopupMenu menu)
    {
        std::vector<Item> items;
        // The iterator starts before the first item, so next() has to succeed before getItem() is
        // used.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({it.getItem().text, it.getItem().isEnabled});
        return items;
    };

    ScopedManifest manifest ({entry ("qm11", "1.0.1")});
    RecordingController controller;
    ProductRow row (controller);

    row.setProduct (productState ("qm11", "1.0.1"));
    auto items = itemsOf (row.buildMoreMenu());
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Reinstall QM-11 1.0.1"); // offered even when not newer
    EXPECT_EQ (items[1].text, "Show QM-11.vst3 in Explorer");

    row.setProduct (productState ("qm11"));
    items = itemsOf (row.buildMoreMenu());
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Install QM-11 1.0.1");
    EXPECT_EQ (items[1].text, "Not installed on this computer");
    EXPECT_FALSE (items[1].enabled);

    // While busy the install item is left out altogether instead of being greyed, so the menu
    // shrinks from two items to one.
    controller.busy = true;
    items = itemsOf (row.buildMoreMenu());
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "Not installed on this computer");

    controller.busy = false;
    // An installing id is enough to withdraw the item, even with busy off and although the id
    // belongs to another product.
    controller.installingId = "qm33";
    EXPECT_EQ (itemsOf (row.buildMoreMenu()).size(), 1u);
}

TEST (ProductRows, MenuActionsInstallAndRevealTheBundle)
{
    ScopedManifest manifest ({entry ("qm11", "1.0.1")});
    RecordingController controller;
    ProductRow row (controller);
    auto state = productState ("qm11", "1.0.1");
    // Replaces the single path from productState with two bundles of the same file name in
    // different folders. They are paths only; nothing is created on disk.
    state.installed.paths = {bundleIn ("VST3", "QM-11").getFullPathName(),
                             bundleIn ("Old Copy", "QM-11").getFullPathName()};
    row.setProduct (state);

    // Declared before the scope object that refers to it, so that it is still alive when that
    // scope ends.
    qm::platform::RecordingLauncher launcher;
    qm::platform::ScopedLauncher scoped (launcher);
    juce::StringArray texts;
    // Held in a variable because the iterator points into the menu and does not keep a copy.
    const auto menu = row.buildMoreMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        it.getItem().action();
    }
    // Both reveal items carry the same text, as only the file name is shown. The recorded target
    // below is what tells them apart.
    EXPECT_EQ (texts, juce::StringArray (
                          {"Reinstall QM-11 1.0.1", "Show QM-11.vst3 in Explorer", "Show QM-11.vst3 in Explorer"}));
    EXPECT_EQ (controller.calls, juce::StringArray ({"installProduct qm11"}));
    ASSERT_EQ (launcher.calls.size(), 2u);
    EXPECT_EQ (launcher.calls[1].kind, "reveal");
    EXPECT_EQ (launcher.calls[1].target, bundleIn ("Old Copy", "QM-11").getFullPathName());
}

TEST (UpdateAll, TextTooltipVisibilityAndEnablingFollowThePendingUpdates)
{
    // The members are id, name, version and notes. The tooltip is built from name and version, so
    // an update of the app itself is listed like one of a plug-in.
    const Update qm33{"qm33", "QM-33", "1.0.2", {}};
    const Update harbor{"harbor", "QM Harbor", "1.0.2", {}};
    const struct
    {
        const char* situation;
        juce::Array<Update> pending;
        juce::String installing;
        bool busy;
        // The button also stays visible with nothing pending as long as something is installing,
        // then disabled and with an empty tooltip.
        bool visible;
        // The count appears from two updates on; a single one reads just "Update" and is named in
        // the tooltip.
        const char* text;
        const char* tooltip;
        bool enabled;
    } cases[] = {
        {"none", {}, {}, false, false, "Update", "", false},
        {"one", {qm33}, {}, false, true, "Update", "Install QM-33 1.0.2", true},
        {"two", {qm33, harbor}, {}, false, true, "Update all (2)", "Install QM-33 1.0.2, QM Harbor 1.0.2", true},
        {"none while installing", {}, "qm11", true, true, "Update", "", false},
        {"two while busy",
         {qm33, harbor},
         {},
         true,
         true,
         "Update all (2)",
         "Install QM-33 1.0.2, QM Harbor 1.0.2",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        RecordingController controller;
        controller.pendingUpdates = c.pending;
        controller.installingId = c.installing;
        controller.busy = c.busy;
        PluginsPage page (controller);
        page.setSize (906, 676);
        page.setProducts (bothProducts());
        page.refreshButtons();

        auto& button = page.getUpdateAllButton();
        EXPECT_EQ (button.isVisible(), c.visible);
        EXPECT_EQ (button.getButtonText(), c.text);
        EXPECT_EQ (button.getTooltip(), c.tooltip);
        EXPECT_EQ (button.isEnabled(), c.enabled);
        EXPECT_EQ (styleOf (button), "accent");

        // Calling the handler directly bypasses the enabled state, so this checks only that the
        // button leads to installAll, in the disabled cases as well.
        button.onClick();
        EXPECT_EQ (controller.calls, juce::StringArray ({"installAll"}));
    }
}

TEST_F (PageFixture, ARefreshThatChangesNothingRedrawsNothingAndAChangeRedraws)
{
    // JUCE drops repaint requests of a component that is not visible, so without this a count of 0
    // would prove nothing.
    page.setVisible (true);
    // A reference to the live counter, which lets the test set it back to 0 between steps.
    int& repaints = RepaintCounter::attach (page);

    // The controller refreshes every few seconds, mostly with nothing new.
    page.setProducts (bothProducts());
    page.refreshButtons();
    EXPECT_EQ (repaints, 0);

    controller.pendingUpdates.add ({"qm33", "QM-33", "1.0.2", ""});
    page.refreshButtons();
    EXPECT_GT (repaints, 0) << "the update summary";

    repaints = 0;
    auto states = bothProducts();
    // getReference gives access to the stored element, whereas indexing a juce::Array returns a
    // copy.
    states.getReference (1) = productState ("qm11", "1.0.1");
    page.setProducts (states);
    EXPECT_GT (repaints, 0) << "the version line of a newly installed plug-in";

    // No notification is sent, so the new filter is applied by the next setProducts. That call may
    // redraw, hence the counter is cleared only after it and the identical second call is the one
    // measured.
    page.getSearchBox().setText ("zzz", juce::dontSendNotification);
    page.setProducts (states);
    repaints = 0;
    page.setProducts (states);
    EXPECT_EQ (repaints, 0) << "the note of an empty list, unchanged";
}

TEST_F (PageFixture, RowsAreCreatedOnceAndKeptThroughLaterRefreshes)
{
    // The address is compared later: equal pointers show that the row object itself survived and
    // was not replaced by one with equal content.
    const auto* first = page.getRows()[0];
    auto states = bothProducts();
    states.getReference (1) = productState ("qm11", "1.0.1");
    page.setProducts (states);
    ASSERT_EQ (page.getRows().size(), 2);
    EXPECT_EQ (page.getRows()[0], first);
    EXPECT_TRUE (page.getRows()[1]->getState().isInstalled());
    // Rows are children of the scrolled list and not of the page, so the row bounds checked in
    // these tests are relative to the list.
    EXPECT_EQ (page.getRows()[0]->getParentComponent(), &page.getList());
}
