/*
 * Tests the settings page against a RecordingController, the current manifest and the settings
 * saved on disk, the three sources its rows draw on. A test sets these up first, then builds the
 * page and calls refresh(), and compares texts, enabling and visibility. The remaining tests cover
 * the layout at one fixed width, the condition for the uninstall button, and the controller
 * operation behind each control. The expected texts take 1.0.1 as the running version of the app.
 */
#include "RecordingController.h"
#include "UiTestSupport.h"
#include "companion/app/ui/SettingsPage.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;

namespace
{
// Decoded explicitly as UTF-8, since the separator holds a character outside ASCII.
const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
}

TEST (SettingsPage, ARefreshThatChangesNothingRedrawsNothingAndAChangeRedraws)
{
    RecordingController controller;
    SettingsPage page (controller);
    page.setSize (906, 600);
    page.setVisible (true);
    // Brings the page up to date before counting starts, so that the next refresh really has
    // nothing new to show.
    page.refresh();
    int& repaints = RepaintCounter::attach (page);

    page.refresh();
    EXPECT_EQ (repaints, 0);

    controller.account = {"demo@example.com", "token"};
    page.refresh();
    EXPECT_GT (repaints, 0) << "the account row and the sign-in button";
}

TEST (SettingsPage, RefreshFollowsAccountManifestInstallAndSettings)
{
    // The inputs of one case. The defaults describe an idle controller and a switched-on login
    // setting, so a case spells out only what differs.
    struct Given
    {
        const char* situation;
        bool signedIn;
        std::optional<ManifestEntry> harbor;
        bool busy = false;
        juce::String installing = {};
        double progress = 0;
        bool openAtLogin = true;
    };
    // The update button's text and enabling are checked even where it is hidden: without an offer
    // it reads "Update to " with no version, and with the running version offered it reads "Update
    // to 1.0.1".
    struct Shown
    {
        const char* signInText;
        bool signInEnabled;
        bool updateVisible;
        juce::String updateText;
        bool updateEnabled;
        bool whatsNew;
    };
    // Carries notes, which "What's new" needs in addition to a newer version. The case without
    // notes expects the update button alone.
    const auto newer = entry ("harbor", "1.0.2", "Fixes");
    const auto available = "QM Harbor 1.0.1" + dot + "1.0.2 is available";
    const juce::String running = "QM Harbor 1.0.1";
    const struct
    {
        Given given;
        juce::String versionLine;
        Shown shown;
    } cases[] = {
        {{"signed out, no offer", false, std::nullopt}, running, {"Sign in", true, false, "Update to ", true, false}},
        {{"signed in, newer with notes", true, newer, false, {}, 0, false},
         available,
         {"Sign out", true, true, "Update to 1.0.2", true, true}},
        {{"newer without notes", false, entry ("harbor", "1.0.2")},
         available,
         {"Sign in", true, true, "Update to 1.0.2", true, false}},
        {{"same version offered", false, entry ("harbor", "1.0.1", "Fixes")},
         running,
         {"Sign in", true, false, "Update to 1.0.1", true, false}},
        {{"downloading QM Harbor", true, newer, true, "harbor", 0.0},
         available,
         {"Sign out", false, true, "Downloading 0%", false, false}},
        {{"downloading, later", true, newer, true, "harbor", 0.456},
         available,
         {"Sign out", false, true, "Downloading 46%", false, false}},
        {{"a plug-in installing", false, newer, true, "qm11", 0.2},
         available,
         {"Sign in", false, true, "Update to 1.0.2", false, true}},
    };

    for (const auto& [given, versionLine, c] : cases)
    {
        SCOPED_TRACE (given.situation);
        // Must be current before refresh() reads it. It is built anew for each case and puts the
        // previous manifest back at the end of the pass.
        ScopedManifest manifest = given.harbor ? ScopedManifest ({*given.harbor}) : ScopedManifest();
        AppSettings settings;
        settings.openAtLogin = given.openAtLogin;
        // The login toggle takes its state from the saved settings and not from the controller. If
        // saving failed, the page would show whatever an earlier case had stored, so the test
        // stops here.
        ASSERT_TRUE (saveSettings (settings));

        RecordingController controller;
        // Otherwise the account stays default-constructed, which the page treats as signed out.
        if (given.signedIn)
            controller.account = {"ann@example.com", "qmt_token"};
        controller.busy = given.busy;
        controller.installingId = given.installing;
        controller.installProgress = given.progress;

        SettingsPage page (controller);
        page.setSize (906, 676);
        page.refresh();

        EXPECT_EQ (page.rowValue (0), given.signedIn ? "ann@example.com" : "Not signed in");
        EXPECT_EQ (page.rowValue (1), versionLine);
        EXPECT_EQ (page.getSignInButton().getButtonText(), c.signInText);
        // Signing in or out is blocked during any installation, whether of the app or of a
        // plug-in.
        EXPECT_EQ (page.getSignInButton().isEnabled(), c.signInEnabled);
        EXPECT_EQ (page.getUpdateButton().isVisible(), c.updateVisible);
        // Progress is rounded to the nearest percent: 0.456 gives 45.6 and shows as 46. It appears
        // only when the installing id is "harbor"; with "qm11" the button keeps "Update to 1.0.2"
        // and is merely disabled.
        EXPECT_EQ (page.getUpdateButton().getButtonText(), c.updateText);
        EXPECT_EQ (page.getUpdateButton().isEnabled(), c.updateEnabled);
        // Hidden while the app itself downloads, but kept while a plug-in installs, since reading
        // the notes does not interfere with that.
        EXPECT_EQ (page.getWhatsNewButton().isVisible(), c.whatsNew);
        EXPECT_EQ (page.getOpenAtLoginToggle().getToggleState(), given.openAtLogin);
        // Unlike the other controls, the toggle stays enabled while the controller is busy.
        EXPECT_TRUE (page.getOpenAtLoginToggle().isEnabled());
    }
}

TEST (SettingsPage, ControlsSitAtTheRightOfTheirRowsAt906)
{
    RecordingController controller;
    SettingsPage page (controller);
    page.setSize (906, 676);
    // The right-hand controls all end at 716 + 150 = 866, which is 40 from the page's edge, and
    // the first three rows are 56 apart: 52, 108, 164.
    EXPECT_EQ (page.getSignInButton().getBounds(), juce::Rectangle<int> (716, 52, 150, 30));
    EXPECT_EQ (page.getUpdateButton().getBounds(), juce::Rectangle<int> (716, 108, 150, 30));
    EXPECT_EQ (page.getOpenAtLoginToggle().getBounds(), juce::Rectangle<int> (716, 164, 150, 30));
    // Ends at 604 + 100 = 704, leaving 12 before the update button in the same row.
    EXPECT_EQ (page.getWhatsNewButton().getBounds(), juce::Rectangle<int> (604, 108, 100, 30));
    // On the uninstall card as painted (its top at 228), 24 below that top.
    EXPECT_EQ (SettingsPage::uninstallCardTop(), 228);
    // The controller has no uninstaller here, so the button is hidden. It is laid out all the same
    // and needs no new layout when it appears.
    EXPECT_EQ (page.getUninstallButton().getBounds(), juce::Rectangle<int> (716, 252, 150, 30));
    EXPECT_EQ (page.getOpenAtLoginToggle().getComponentID(), "open_at_login");
    EXPECT_EQ (page.getWhatsNewButton().getProperties()["align"].toString(), "right");
}

TEST (SettingsPage, TheUninstallButtonShowsOnlyForAnUninstallerFile)
{
    const auto folder = qm::test::freshFolder ("Quillmere");
    const auto file = folder.getChildFile ("unins000");
    ASSERT_TRUE (file.replaceWithText ("uninstaller"));
    // Same name as the file above but a directory, so a check for mere existence would wrongly
    // show the button.
    const auto aFolder = qm::test::freshFolder ("other").getChildFile ("unins000");
    ASSERT_TRUE (aFolder.createDirectory());

    const struct
    {
        const char* situation;
        juce::File uninstaller;
        bool visible;
    } cases[] = {
        {"a file", file, true},
        {"a folder of that name", aFolder, false},
        {"missing", folder.getChildFile ("missing"), false},
        {"no path", juce::File(), false},
    };
    for (const auto& c : cases)
    {
        RecordingController controller;
        controller.uninstaller = c.uninstaller;
        // There is no refresh() here: the constructor alone has to settle whether the button
        // shows.
        SettingsPage page (controller);
        EXPECT_EQ (page.getUninstallButton().isVisible(), c.visible) << c.situation;
    }
}

TEST (SettingsPage, ClicksGoToTheController)
{
    ScopedManifest manifest ({entry ("harbor", "1.0.2", "Fixes")});
    RecordingController controller;
    SettingsPage page (controller);
    page.refresh();

    // Signed out, so the click asks for the sign-in dialog with an empty mode text. That is why
    // the recorded call ends in a space.
    page.getSignInButton().onClick();
    controller.account = {"ann@example.com", "qmt_token"};
    // The same button without a refresh in between: the handler looks at the account when clicked,
    // not at its own caption. The recorder only logs runTask and never runs the task, so the
    // account stays signed in.
    page.getSignInButton().onClick();
    page.getUpdateButton().onClick();
    page.getWhatsNewButton().onClick();
    page.getUninstallButton().onClick();
    // Changes the state silently, so the handler runs exactly once, through the explicit call
    // below, and reports the new value "off".
    page.getOpenAtLoginToggle().setToggleState (false, juce::dontSendNotification);
    page.getOpenAtLoginToggle().onClick();

    EXPECT_EQ (controller.calls,
               juce::StringArray ({"showSignIn ", "runTask", "installProduct harbor", "showUpdateDialog harbor 1.0.2",
                                   "confirmUninstall", "changeOpenAtLogin off"}));
    ASSERT_EQ (controller.dialogs.size(), 1u);
    EXPECT_EQ (controller.dialogs[0].name, "QM Harbor");
    EXPECT_EQ (controller.dialogs[0].notes, "Fixes");
}
