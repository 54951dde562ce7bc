/*
 * Drives a real Controller, alone or inside a MainComponent, and checks its toasts, progress,
 * started installers, sign-in and check schedule. Tasks finish through the message loop, so a test
 * starts something, pumps with settle() or pumpMessagesUntil(), and then reads the outcome. Tests
 * that need a server call serve() first, then put bundles in place, build the controller and
 * refresh it, since without a manifest nothing is pending. Environment variables keep state,
 * account and notice files in the test's own folder, and a recording launcher notes programs
 * instead of starting them. The current manifest and the plug-in folder outlive a test, so the
 * fixture clears them.
 */
#include "ServerStandIn.h"
#include "companion/HarborTestSupport.h"

#include "companion/app/MainComponent.h"
#include "companion/app/ui/Sidebar.h"
#include "companion/app/ui/SignInPanel.h"
#include "companion/services/Manifest.h"
#include "companion/services/UpdateNotice.h"
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/OwnerOnly.h"
#include "support/MessagePump.h"

#include <gmock/gmock.h>

#include <atomic>

using namespace qmh;
using qm::test::pumpMessagesUntil;
using qmh::test::ScopedEnv;
using qmh::test::ServerStandIn;

namespace
{
// Three installers of 256 KiB behind a manifest listing QM-33, QM-11 and QM Harbor 1.0.2, and the
// account demo@example.com. Keys of "files" and "routes" are request paths under /v1/downloads/.
juce::var scenario (const juce::String& extraManifestKeys = {}, const juce::String& routes = "{}")
{
    // The JSON is pasted together from three raw strings. extraManifestKeys lands straight after
    // the "harbor" object, so text given there must begin with a comma; routes must be a whole
    // JSON object. The \n in the notes is still a backslash and an n at this point, and the JSON
    // parser turns it into a line break.
    const juce::String text = R"({
      "accounts": {"demo@example.com": "demo password"},
      "code": "123456",
      "files": {
        "qm11/QM-11-setup.sh": {"size": 262144, "seed": 11},
        "qm33/QM-33-setup.sh": {"size": 262144, "seed": 33},
        "harbor/QM-Harbor-setup.sh": {"size": 262144, "seed": 1}
      },
      "manifest": {
        "products": {
          "qm33": {"version": "1.0.2", "notes": "Smoother release.\nSecond line.", "file": "qm33/QM-33-setup.sh"},
          "qm11": {"version": "1.0.2", "notes": "", "file": "qm11/QM-11-setup.sh"}
        },
        "harbor": {"version": "1.0.2", "notes": "New QM Harbor.", "file": "harbor/QM-Harbor-setup.sh"})"
                             + extraManifestKeys + R"(
      },
      "routes": )" + routes + "}";
    return juce::JSON::parse (text);
}

// A loopback address at which the tests expect no answer, so a request sent there fails and
// exercises the "could not be reached" paths.
const juce::String unreachableServer = "http://127.0.0.1:9";
const juce::String qm11Download = "/v1/downloads/qm11/QM-11-setup.sh";
const juce::String qm33Download = "/v1/downloads/qm33/QM-33-setup.sh";

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter gives each test a folder of its own within this run, so no state, account or
        // notice file carries over.
        folder = qm::test::freshFolder ("controller-" + juce::String (++counter));
        state = std::make_unique<ScopedEnv> ("QM_HARBOR_STATE", folder.getChildFile ("state").getFullPathName());
        accountEnv = std::make_unique<ScopedEnv> ("QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName());
        updates = std::make_unique<ScopedEnv> ("QM_UPDATES_FILE", folder.getChildFile ("updates.json").getFullPathName());
        // Bundles and download folders live outside the test's folder. Leftovers would show up as
        // installed plug-ins, or as downloads that a test expects to have been removed.
        qm::platform::vst3Folder().deleteRecursively();
        for (auto& leftover : qm::platform::temporaryFolder().findChildFiles (juce::File::findDirectories, false, "qmharbor-*"))
            leftover.deleteRecursively();
        setCurrentManifest ({});
        pointServerAt (unreachableServer); // nothing leaves this machine, whatever a test forgets
    }

    void TearDown() override { setCurrentManifest ({}); }

    // The old setting goes first, so the one replaced is never put back over the new one.
    void pointServerAt (const juce::String& url)
    {
        serverEnv.reset();
        serverEnv = std::make_unique<ScopedEnv> ("QM_HARBOR_SERVER", url);
    }

    void serve (const juce::var& scenarioToServe)
    {
#if ! QMH_TRUSTS_TEST_KEY
        GTEST_SKIP() << "this build does not trust the test key the stand-in signs with";
#endif

        server = std::make_unique<ServerStandIn> (scenarioToServe);
        ASSERT_TRUE (server->url.isNotEmpty());
        pointServerAt (server->url);
    }

    // Makes a plug-in look installed at the given version. The bundle holds nothing but
    // moduleinfo.json, which is enough for the controller to find it. Both arguments go into the
    // JSON unescaped, so they must not contain quotes or backslashes.
    static void installBundle (const juce::String& name, const juce::String& version)
    {
        const auto resources = qm::platform::vst3Folder().getChildFile (name + ".vst3/Contents/Resources");
        ASSERT_TRUE (resources.createDirectory().wasOk());
        resources.getChildFile ("moduleinfo.json").replaceWithText ("{\"Name\": \"" + name + "\", \"Version\": \"" + version + "\"}");
    }

    // Waits for the task in hand (and anything it posted) to finish.
    static bool settle (Controller& controller)
    {
        // Both conditions count: a task may be over while an install still has its id set. The
        // result is false if 30 seconds pass first.
        return pumpMessagesUntil ([&] { return ! controller.isBusy() && controller.getInstallingId().isEmpty(); }, 30000);
    }

    // True means that the refresh came to an end, not that it worked: with an unreachable server
    // it is true as well, and the toast tells the difference. Call it when the controller is idle,
    // as a refresh asked for while busy is dropped.
    static bool refreshed (Controller& controller)
    {
        controller.startRefresh();
        return settle (controller);
    }

    // File names of the recorded launches in the order they were made, without the folder, which
    // differs from one download to the next. Launches of other kinds are left out.
    juce::StringArray startedPrograms() const
    {
        juce::StringArray names;
        for (auto& call : launcher.calls)
            if (call.kind == "program" || call.kind == "default")
                names.add (juce::File (call.target).getFileName());
        return names;
    }

    static juce::StringArray ids (const juce::Array<Update>& list)
    {
        juce::StringArray out;
        for (auto& u : list)
            out.add (u.id);
        return out;
    }

    static inline int counter = 0;
    juce::File folder;
    std::unique_ptr<ScopedEnv> state, accountEnv, updates, serverEnv;
    qm::platform::RecordingLauncher launcher;
    // Declared after launcher because it is built from it; members are destroyed in reverse, so it
    // also goes before the launcher it refers to.
    qm::platform::ScopedLauncher scopedLauncher { launcher };
    std::unique_ptr<ServerStandIn> server;
};
} // namespace

TEST_F (ControllerTest, ATaskAskedForWhileBusyIsDroppedAndToastsLastBySuccess)
{
    MainComponent window (false);
    auto& controller = window.getController();
    // Atomic because the task reads it on another thread while the test sets it on this one.
    std::atomic<bool> release { false };
    int firstDone = 0, secondWorked = 0, secondDone = 0;

    // The task spins until released, which keeps the controller busy for the checks below. The
    // completion adds 1 for success and 100 for failure, so a total of 1 proves both that it ran
    // once and that it was told of success.
    controller.runTask ([&] { while (! release) juce::Thread::sleep (5); return Result { true, "Done." }; },
                        [&] (bool ok) { firstDone += ok ? 1 : 100; });
    EXPECT_TRUE (controller.isBusy());
    EXPECT_EQ (window.getRefreshButton().getButtonText(), "Checking...");
    EXPECT_FALSE (window.getRefreshButton().isEnabled());

    // Asked for while the first task is held, so neither the work nor the completion may run. The
    // refresh after it is dropped too; had it been kept for later, its failure to reach the server
    // would have replaced the "Done." toast.
    controller.runTask ([&] { ++secondWorked; return Result { false, "Should never show." }; }, [&] (bool) { ++secondDone; });
    controller.startRefresh();
    release = true;
    ASSERT_TRUE (settle (controller));
    // Extra time for a task that was wrongly queued to show itself before the counters are read.
    qm::test::pumpMessagesFor (100);

    EXPECT_EQ (firstDone, 1);
    EXPECT_EQ (secondWorked + secondDone, 0);
    EXPECT_EQ (controller.getToastText(), "Done.");
    EXPECT_TRUE (controller.isToastOk());
    EXPECT_EQ (controller.getToastDuration(), 6000.0);
    EXPECT_EQ (window.getRefreshButton().getButtonText(), "Refresh");
    EXPECT_TRUE (window.getRefreshButton().isEnabled());

    // A task may come without a completion; its toast appears all the same. Failures stay up for
    // 12 seconds, twice as long as successes.
    controller.runTask ([] { return Result { false, "It failed." }; }, nullptr);
    ASSERT_TRUE (settle (controller));
    EXPECT_EQ (controller.getToastText(), "It failed.");
    EXPECT_FALSE (controller.isToastOk());
    EXPECT_EQ (controller.getToastDuration(), 12000.0);

    // An empty sentence leaves the toast as it was.
    controller.runTask ([] { return Result { true, {} }; }, nullptr);
    ASSERT_TRUE (settle (controller));
    EXPECT_EQ (controller.getToastText(), "It failed.");
}

TEST_F (ControllerTest, PendingUpdatesListInstalledPluginsInCatalogueOrderThenQMHarbor)
{
    serve (scenario());
    // Installed in the opposite order to the catalogue, so the expected qm33, qm11 cannot come
    // from the order of installation.
    installBundle ("QM-11", "1.0.1");
    installBundle ("QM-33", "1.0.1");
    MainComponent window (false);
    auto& controller = window.getController();
    EXPECT_TRUE (controller.getPendingUpdates().isEmpty()) << "no manifest yet";

    ASSERT_TRUE (refreshed (controller));
    EXPECT_EQ (ids (controller.getPendingUpdates()), (juce::StringArray { "qm33", "qm11", "harbor" }));
    EXPECT_EQ (controller.getPendingUpdates()[2].name, "QM Harbor");
    EXPECT_EQ (controller.getPendingUpdates()[0].notes, "Smoother release.\nSecond line.");
    // QM Harbor is among the three pending updates but not in this count. The sidebar shows it as
    // a dot and in the settings tooltip instead of adding it to the number.
    EXPECT_EQ (controller.pendingPluginUpdateCount(), 2);
    EXPECT_EQ (window.getSidebar().getUpdateCount(), 2);
    EXPECT_TRUE (window.getSidebar().hasUpdateDot());
    EXPECT_EQ (window.getSidebar().getSettingsButton().getTooltip(), "Settings: a new QM Harbor is available");

    // A plug-in that is not installed never has an update, whatever the manifest lists.
    qm::platform::vst3Folder().getChildFile ("QM-33.vst3").deleteRecursively();
    // Looks at the plug-in folder again and uses the manifest already fetched, so the deleted
    // bundle drops out without another refresh.
    controller.refreshState();
    EXPECT_EQ (ids (controller.getPendingUpdates()), (juce::StringArray { "qm11", "harbor" }));
    EXPECT_EQ (window.getSidebar().getUpdateCount(), 1);
}

TEST_F (ControllerTest, InstallShowsProgressToTheEndThenStartsTheCheckedInstaller)
{
    // The file goes out in 262144 / 16384 = 16 pieces with a pause between them, so that the
    // progress can be seen at several values.
    serve (scenario ({}, R"({"/v1/downloads/qm11/QM-11-setup.sh": {"chunk_size": 16384, "chunk_delay": 0.005}})"));
    installBundle ("QM-11", "1.0.1");
    Controller controller (false);
    ASSERT_TRUE (refreshed (controller));

    controller.installProduct ("qm11");
    EXPECT_EQ (controller.getInstallingId(), "qm11");
    controller.installProduct ("qm33"); // an install runs: refused
    controller.installAll();
    EXPECT_TRUE (controller.getInstallQueue().isEmpty());

    juce::Array<double> seen;
    // The condition doubles as a sampler: each time it is evaluated it notes the progress if that
    // has changed. It samples before it tests for the end, so the last value is caught even on the
    // pass that finishes the wait.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        if (seen.isEmpty() || seen.getLast() != controller.getInstallProgress())
                                            seen.add (controller.getInstallProgress());
                                        return controller.getInstallingId().isEmpty() && ! controller.isBusy();
                                    }, 30000));

    EXPECT_GT (seen.size(), 3);
    // Progress may not fall, and each change must be at least a hundredth. The tiny allowance
    // absorbs rounding in the sums.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GE (seen[i], seen[i - 1] + 0.01 - 1.0e-9);
    // The download ends at 0.9 rather than 1.0, and that value is still there once the installing
    // id has been cleared.
    EXPECT_NEAR (seen.getLast(), 0.9, 1.0e-9);
    EXPECT_EQ (startedPrograms(), (juce::StringArray { "QM-11-setup.sh" }));
    EXPECT_EQ (controller.getToastText(), "The installer is open: follow its steps to install QM-11 1.0.2.");
    EXPECT_TRUE (controller.isToastOk());
    // The refused install must not have reached the server at all, nor have been kept for later.
    EXPECT_EQ (server->countRequests (qm33Download), 0);
    // The installer was only recorded, so the update is still pending and may be installed again.
    EXPECT_EQ (ids (controller.getPendingUpdates()), (juce::StringArray { "qm11", "harbor" }));
}

TEST_F (ControllerTest, ADamagedDownloadStartsNothingAndSaysSo)
{
    // QM-11's connection drops part-way; QM Harbor's file arrives whole but is not the listed one.
    auto damaged = scenario ({}, R"({"/v1/downloads/qm11/QM-11-setup.sh": {"drop_after": 100000}})");
    // A var holds its object by reference, so this changes the manifest inside damaged itself. The
    // size still fits and the transfer succeeds, which leaves the checksum as the reason to refuse
    // the file.
    damaged["manifest"]["harbor"].getDynamicObject()->setProperty ("sha256", juce::String::repeatedString ("0", 64));
    serve (damaged);
    installBundle ("QM-11", "1.0.1");
    Controller controller (false);
    ASSERT_TRUE (refreshed (controller));

    const auto downloadFolders = []
    { return qm::platform::temporaryFolder().findChildFiles (juce::File::findDirectories, false, "qmharbor-*"); };

    controller.installProduct ("qm11");
    ASSERT_TRUE (settle (controller));
    EXPECT_FALSE (controller.isToastOk());
    EXPECT_EQ (controller.getToastDuration(), 12000.0);
    // A connection cut after 100000 of 262144 bytes may surface as a short file or as a network
    // error, so either sentence will do.
    EXPECT_THAT (controller.getToastText().toStdString(),
                 ::testing::AnyOf ("The download is incomplete or damaged; nothing was installed. Try again.",
                                   "The Quillmere server could not be reached. Check the internet connection and try again."));
    EXPECT_TRUE (downloadFolders().isEmpty()) << "a plug-in's failed download leaves nothing behind";

    controller.installProduct ("harbor");
    ASSERT_TRUE (settle (controller));
    EXPECT_EQ (controller.getToastText(), "The download is incomplete or damaged; nothing was installed. Try again.");
    EXPECT_FALSE (controller.isToastOk());
    // QM Harbor's own failed download stays for inspection, but never runnable (Windows has no
    // mode that would make it so).
#if ! JUCE_WINDOWS
    for (auto& left : downloadFolders())
        for (auto& file : left.findChildFiles (juce::File::findFiles, false))
            EXPECT_EQ (qm::platform::permissionBits (file) & 0111, 0);
#endif
    // Covers both installs: neither the broken transfer nor the whole but wrong file got as far as
    // the launcher.
    EXPECT_TRUE (startedPrograms().isEmpty());
    EXPECT_TRUE (controller.getInstallingId().isEmpty());
}

TEST_F (ControllerTest, UpdateAllInstallsOneAfterAnotherAndStopsAtTheFirstFailure)
{
    installBundle ("QM-11", "1.0.1");
    installBundle ("QM-33", "1.0.1");
    {
        serve (scenario());
        Controller controller (false);
        ASSERT_TRUE (refreshed (controller));
        controller.installAll();
        // Waits for the third start and not just for an idle controller, so an idle moment between
        // two installs cannot end the wait early. The streamed text shows how far the queue got if
        // time runs out.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return startedPrograms().size() == 3 && ! controller.isBusy(); }, 30000))
            << startedPrograms().joinIntoString (",") << " / " << controller.getToastText() << " / "
            << controller.getInstallQueue().joinIntoString (",");
        EXPECT_EQ (startedPrograms(), (juce::StringArray { "QM-33-setup.sh", "QM-11-setup.sh", "QM-Harbor-setup.sh" }));
        EXPECT_TRUE (controller.getInstallQueue().isEmpty());
    }
    // The second half counts from nothing. The bundles are still at 1.0.1, because the installers
    // were only recorded, so the same three updates are pending again.
    launcher.calls.clear();
    {
        // QM-33 comes first and succeeds, QM-11 is answered with status 500, and QM Harbor, still
        // waiting behind it, must then be given up.
        serve (scenario ({}, R"({"/v1/downloads/qm11/QM-11-setup.sh": {"status": 500}})"));
        Controller controller (false);
        ASSERT_TRUE (refreshed (controller));
        controller.installAll();
        // Idle alone could be true before QM-11's turn, so its request has to have arrived as
        // well.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return server->countRequests (qm11Download) >= 1 && ! controller.isBusy()
                                                     && controller.getInstallingId().isEmpty(); }, 30000))
            << juce::JSON::toString (juce::var (server->requests()));
        // Gives a queue that wrongly went on after the failure time to ask for QM Harbor's file.
        qm::test::pumpMessagesFor (300);
        EXPECT_EQ (startedPrograms(), (juce::StringArray { "QM-33-setup.sh" }));
        EXPECT_TRUE (controller.getInstallQueue().isEmpty());
        EXPECT_EQ (server->countRequests ("/v1/downloads/harbor/QM-Harbor-setup.sh"), 0);
        EXPECT_FALSE (controller.isToastOk());
    }
}

TEST (ControllerProgress, OnlyStepsOfAHundredthOrMoreAreShown)
{
    double shown = 0.0;
    juce::Array<double> kept;
    for (double reported : { 0.005, 0.012, 0.015, 0.03, 0.02, 0.04 })
        if (isVisibleProgressStep (shown, reported))
            kept.add (shown = reported);
    EXPECT_EQ (kept, (juce::Array<double> { 0.012, 0.03, 0.04 }));
}

TEST_F (ControllerTest, SignInCodesAndSignOutThroughThePanelAndTheAccountMenu)
{
    serve (scenario());
    MainComponent window (false);
    auto& controller = window.getController();

    struct Row { const char* text; int mode; };
    // The mixed rows fix which word wins: "reset" beats "signup" in front of it, "code" at the
    // start beats a later "signup", and "code" at the end counts for nothing, which gives the
    // plain sign-in.
    for (auto row : { Row { "", SignInPanel::signInMode }, Row { "signup", SignInPanel::createAccountMode },
                      Row { "reset", SignInPanel::forgotPasswordMode }, Row { "code", SignInPanel::codeMode },
                      Row { "signup-reset", SignInPanel::forgotPasswordMode }, Row { "code-signup", SignInPanel::codeMode },
                      Row { "later-code", SignInPanel::signInMode } })
    {
        controller.showSignIn (row.text);
        ASSERT_NE (window.getSignInPanel(), nullptr);
        EXPECT_EQ (window.getSignInPanel()->getMode(), row.mode) << row.text;
        EXPECT_EQ (window.getSignInPanel()->getBounds(), window.getLocalBounds());
    }

    // No one signed in: the account button opens the panel.
    controller.closeSignIn();
    // The panel is closed by a posted message, so it is still there until messages are pumped.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.getSignInPanel() == nullptr; }));
    window.showAccountMenu();
    ASSERT_NE (window.getSignInPanel(), nullptr);

    // Calls the panel's callback directly with the values its fields would supply. The two
    // attempts differ only in the password.
    window.getSignInPanel()->onSignIn ("demo@example.com", "wrong password");
    ASSERT_TRUE (settle (controller));
    EXPECT_NE (window.getSignInPanel(), nullptr) << "a failed sign-in keeps the panel";
    EXPECT_FALSE (controller.isToastOk());

    window.getSignInPanel()->onSignIn ("demo@example.com", "demo password");
    ASSERT_TRUE (settle (controller));
    EXPECT_EQ (window.getSignInPanel(), nullptr);
    EXPECT_EQ (controller.getToastText(), "Signed in as demo@example.com.");
    EXPECT_EQ (controller.getAccount().email, "demo@example.com");
    EXPECT_EQ (server->countRequests ("/v1/downloads/manifest.qmm"), 1) << "the sign-in fetches the manifest";

    const auto menu = controller.makeAccountMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().isSeparator ? "-" : it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    EXPECT_EQ (items, (juce::StringArray { "Signed in as demo@example.com (disabled)", "-", "Sign out" }));

    // The menu is not opened; the item's own action is run, as choosing it would do.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Sign out")
            it.getItem().action();
    ASSERT_TRUE (settle (controller));
    EXPECT_TRUE (controller.getAccount().token.isEmpty());
    EXPECT_EQ (window.getSidebar().getCaption(), "NOT SIGNED IN");

    // The code step: a successful request moves there, and a second one stays.
    controller.showSignIn ("signup");
    // The first pass moves the panel from creating an account to the code step. The second asks
    // again from the code step, where success must not move it anywhere else.
    for (int i = 0; i < 2; ++i)
    {
        window.getSignInPanel()->onSendCode ("new@example.com", CodePurpose::signup);
        ASSERT_TRUE (settle (controller));
        EXPECT_EQ (window.getSignInPanel()->getMode(), SignInPanel::codeMode);
    }
    // This address is not among the scenario's accounts; the scenario's code is what lets it in,
    // and verifying signs it in without a separate sign-in.
    window.getSignInPanel()->onVerify ("new@example.com", "123456", "a new password");
    ASSERT_TRUE (settle (controller));
    EXPECT_EQ (window.getSignInPanel(), nullptr);
    EXPECT_EQ (controller.getAccount().email, "new@example.com");
}

TEST_F (ControllerTest, ANewCodeSentClearsTheOldCodeAndKeepsTheNewPassword)
{
    serve (scenario());
    MainComponent window (false);
    auto& controller = window.getController();
    controller.showSignIn ("reset");
    auto* panel = window.getSignInPanel();
    ASSERT_NE (panel, nullptr);
    // The false argument suppresses the editor's change notification; the text is simply there
    // when submit() reads it.
    panel->getEmailEditor().setText ("demo@example.com", false);
    panel->submit();
    ASSERT_TRUE (settle (controller));
    ASSERT_EQ (panel->getMode(), SignInPanel::codeMode);

    panel->getCodeEditor().setText ("111 111", false);
    panel->getPasswordEditor().setText ("a new password", false);
    panel->getSwitchLink().onClick(); // "Send a new code"
    ASSERT_TRUE (settle (controller));
    // One request from submit() and one from the link: both go to the same path, so the second
    // click really asked the server.
    EXPECT_EQ (server->countRequests ("/v1/account/login"), 2);
    EXPECT_EQ (panel->getMode(), SignInPanel::codeMode);
    EXPECT_EQ (panel->getCodeEditor().getText(), "") << "the old code no longer works";
    EXPECT_EQ (panel->getPasswordEditor().getText(), "a new password");
    // The emptied field is the one to fill in next, so the focus belongs there and not in the
    // password that was kept.
    EXPECT_EQ (panel->getFocusTarget(), &panel->getCodeEditor());

    // A request that fails sent no new code: the one typed may still be the right one.
    pointServerAt (unreachableServer);
    panel->getCodeEditor().setText ("222222", false);
    panel->getSwitchLink().onClick();
    ASSERT_TRUE (settle (controller));
    EXPECT_FALSE (controller.isToastOk());
    EXPECT_EQ (panel->getCodeEditor().getText(), "222222");
}

TEST_F (ControllerTest, ShutdownDuringASlowDownloadStopsItAndDropsTheResult)
{
    // 262144 / 4096 = 64 pieces with a pause between them, so when progress passes 0.05 nearly all
    // of the file is still to come.
    serve (scenario ({}, R"({"/v1/downloads/qm11/QM-11-setup.sh": {"chunk_size": 4096, "chunk_delay": 0.05}})"));
    installBundle ("QM-11", "1.0.1");
    auto controller = std::make_unique<Controller> (false);
    ASSERT_TRUE (refreshed (*controller));

    int stateChanges = 0;
    controller->onStateChanged = [&] { ++stateChanges; };
    controller->installProduct ("qm11");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->getInstallProgress() > 0.05; }, 30000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Destroying the controller is the shutdown under test. How long it takes is recorded and
    // printed but not held to a limit.
    controller.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    ::testing::Test::RecordProperty ("shutdownMs", juce::String (took, 1).toStdString());
    std::cout << "shutdown during the download took " << took << " ms" << std::endl;

    // Taken after the destructor has returned, so changes made during shutdown are allowed and
    // later ones are not.
    const auto changesAtShutdown = stateChanges;
    qm::test::pumpMessagesFor (500); // completions and progress posted meanwhile find nothing
    EXPECT_EQ (stateChanges, changesAtShutdown);
    EXPECT_TRUE (startedPrograms().isEmpty());
    // The partly filled download folder has to be gone too, not just the program left unstarted.
    EXPECT_TRUE (qm::platform::temporaryFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "qmharbor-*").isEmpty());
}

TEST_F (ControllerTest, OnlineRunsTheScheduleAnnouncesOnceAndWritesTheNotice)
{
    serve (scenario());
    installBundle ("QM-11", "1.0.1");
    const auto noticeFile = folder.getChildFile ("updates.json");
    {
        // Built with false, a controller can still refresh when asked but leaves the notice file
        // unwritten.
        Controller offline (false);
        ASSERT_TRUE (refreshed (offline));
        EXPECT_FALSE (noticeFile.exists());
    }

    // The refresh above left its manifest as the current one. Clearing it makes the announcement
    // and the notice depend on the next controller's own refresh.
    setCurrentManifest ({});
    juce::Array<juce::StringArray> announced;
    Controller controller (true);
    // Setting this after construction is early enough: the start-up refresh completes through the
    // message loop, which does not run before settle().
    controller.onNewUpdates = [&] (const juce::Array<Update>& list) { announced.add (ids (list)); };
    ASSERT_TRUE (controller.isBusy()) << "the start-up refresh runs at once";
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (settle (controller));

    ASSERT_EQ (announced.size(), 1);
    EXPECT_EQ (announced[0], (juce::StringArray { "qm11", "harbor" }));
    EXPECT_TRUE (noticeFile.existsAsFile());
    // Six hours are 21,600,000 ms. The clock was read before the refresh ended, and the 5 seconds
    // of slack cover the time it took.
    EXPECT_NEAR ((double) (controller.getNextCheckTime() - before), 6.0 * 3600 * 1000, 5000.0);

    controller.refreshState();
    EXPECT_EQ (announced.size(), 1) << "what was announced is not announced again";

    // A refresh that cannot reach the server brings the next check forward to 10 minutes.
    pointServerAt (unreachableServer);
    ASSERT_TRUE (refreshed (controller));
    EXPECT_FALSE (controller.isToastOk());
    EXPECT_NEAR ((double) (controller.getNextCheckTime() - juce::Time::currentTimeMillis()), 600000.0, 5000.0);
}

TEST_F (ControllerTest, OpenAtLoginFailureIsToastedAndTheChoiceStillStored)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "nothing a test can put in the way stops a write to the Run key under Wine";
#endif
    Controller controller (false);
    // A folder where the start-at-login file belongs makes it impossible to write.
    const auto entry = qm::platform::applicationDataFolder().getChildFile ("autostart/QM Harbor.desktop");
    // Creating a file beneath the entry's path makes the entry itself a folder, and it is not
    // empty, so it cannot simply be replaced by a file.
    ASSERT_TRUE (entry.getChildFile ("in the way").create().wasOk());

    controller.changeOpenAtLogin (true);
    EXPECT_EQ (controller.getToastText(), "Could not set QM Harbor to open at login.");
    EXPECT_EQ (controller.getToastDuration(), 12000.0);
    // The setting keeps the user's choice even though the system entry could not be written.
    EXPECT_TRUE (loadSettings().openAtLogin);

    entry.deleteRecursively();
    controller.changeOpenAtLogin (false);
    EXPECT_FALSE (loadSettings().openAtLogin);
    EXPECT_EQ (controller.getToastText(), "Could not set QM Harbor to open at login.") << "success shows nothing new";
}

TEST_F (ControllerTest, UninstallerIsLookedForAboveTheProgramsFolderAndAMissingOneDoesNothing)
{
    // Two levels up from the program file: for a program at A/B/program the uninstaller is
    // expected in A, with the platform's form of the name unins000.
    Controller controller (false);
    const auto expected = qm::platform::currentProgramFile().getParentDirectory().getParentDirectory().getChildFile (
        qm::platform::programFileName ("unins000"));
    EXPECT_EQ (controller.uninstallerFile(), expected);
    // The refusal can be checked only where no such file happens to exist beside the build.
    if (! expected.exists())
    {
        EXPECT_FALSE (controller.startUninstaller());
        EXPECT_TRUE (launcher.calls.empty());
    }
}
