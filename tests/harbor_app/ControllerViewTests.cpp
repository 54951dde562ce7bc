/*
 * Checks which calls a Controller makes on its View, and in what order, with no window involved.
 * RecordingView turns each notification into a line of text, so a test compares whole lists and
 * catches a missing, extra or misplaced call. Some calls arrive before the controller's method
 * returns, while others are posted and need messages pumped first. The server address gives no
 * answer, so sign-in and code requests run their failure path.
 */
#include "companion/HarborTestSupport.h"

#include "companion/app/Controller.h"
#include "companion/app/ui/SignInPanel.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace qmh;
using qmh::test::ScopedEnv;

namespace
{
// Records what the controller tells its view, one line per call.
class RecordingView : public Controller::View
{
public:
    explicit RecordingView (Controller& c) : controller (c) {}

    juce::StringArray calls;

    // The busy flag is read at the moment of the call, so the line shows what a view would draw
    // then.
    void stateRefreshed() override { calls.add (controller.isBusy() ? "state busy" : "state idle"); }
    void installChanged() override { calls.add ("install " + controller.getInstallingId()); }
    void openAtLoginChanged() override { calls.add ("open at login"); }
    void toastChanged() override { calls.add ("toast " + controller.getToastText()); }
    void ticked() override { calls.add ("tick"); }
    void openSignIn (const juce::String& email, std::optional<int> mode) override
    {
        // Without a mode the word is "first". An empty email leaves two spaces in the line, as in
        // "sign-in  first".
        calls.add ("sign-in " + email + " " + (mode.has_value() ? juce::String (*mode) : juce::String ("first")));
    }
    void showCodeStep() override { calls.add ("code step"); }
    void closeSignInPanel() override { calls.add ("close"); }
    juce::Component* dialogParent() override { return nullptr; }

private:
    Controller& controller;
};

class ControllerView : public ::testing::Test
{
protected:
    // Declared first because the members below build their paths from it.
    const juce::File folder = qm::test::freshFolder ("controller-view");
    ScopedEnv state { "QM_HARBOR_STATE", folder.getChildFile ("state").getFullPathName() };
    ScopedEnv account { "QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName() };
    ScopedEnv updates { "QM_UPDATES_FILE", folder.getChildFile ("updates.json").getFullPathName() };
    ScopedEnv server { "QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:9") };
};
} // namespace

TEST_F (ControllerView, ATaskShowsBusyThenItsToastThenIdle)
{
    Controller controller (false);
    RecordingView view (controller);
    controller.setView (&view);

    controller.runTask ([] { return Result { false, "It failed." }; }, [&] (bool) { view.calls.add ("done"); });
    // The busy state is reported before runTask() returns, without any pumping.
    EXPECT_EQ (view.calls, (juce::StringArray { "state busy" }));
    ASSERT_TRUE (qm::test::pumpMessagesUntil ([&] { return ! controller.isBusy(); }));
    // The toast is already up when the completion runs, and the idle state is reported after both,
    // so the view stays busy until the completion is done.
    EXPECT_EQ (view.calls, (juce::StringArray { "state busy", "toast It failed.", "done", "state idle" }));
}

TEST_F (ControllerView, SignInRequestsReachTheViewAndACloseAfterTheControllerIsGoneIsDropped)
{
    auto controller = std::make_unique<Controller> (false);
    RecordingView view (*controller);
    controller->setView (&view);

    struct Row { const char* text; const char* call; };
    // The numbers are the panel's modes: 1 creates an account, 2 resets a password, 3 is the code
    // step. Texts that choose none of these pass no mode.
    for (auto row : { Row { "", "sign-in  first" }, Row { "signup", "sign-in  1" }, Row { "reset", "sign-in  2" },
                      Row { "signup-reset", "sign-in  2" }, Row { "code-signup", "sign-in  3" },
                      Row { "later-code", "sign-in  first" } })
    {
        view.calls.clear();
        controller->showSignIn (row.text);
        EXPECT_EQ (view.calls, (juce::StringArray { row.call })) << row.text;
    }

    // The close is posted, as the panel asks from inside its own mouse handling.
    view.calls.clear();
    controller->closeSignIn();
    EXPECT_TRUE (view.calls.isEmpty());
    ASSERT_TRUE (qm::test::pumpMessagesUntil ([&] { return view.calls.contains ("close"); }));

    // A failed code request leaves the panel where it is.
    view.calls.clear();
    controller->requestCode ("ann@example.com", CodePurpose::signup);
    ASSERT_TRUE (qm::test::pumpMessagesUntil ([&] { return ! controller->isBusy(); }));
    EXPECT_FALSE (view.calls.contains ("code step"));

    view.calls.clear();
    // The close is still waiting in the message queue when the controller is destroyed. Once
    // pumped, it must notice that and leave the view alone, although the view itself still exists.
    controller->closeSignIn();
    controller.reset();
    qm::test::pumpMessagesFor (100);
    EXPECT_TRUE (view.calls.isEmpty());
}

TEST_F (ControllerView, WithoutAViewTheFlowsStillRun)
{
    // No setView() here, so each step below has to cope with a missing view, and the failed
    // sign-in must still set the toast.
    Controller controller (false);
    controller.showSignIn ("code");
    controller.closeSignIn();
    controller.requestSignIn ("ann@example.com", "a password");
    ASSERT_TRUE (qm::test::pumpMessagesUntil ([&] { return ! controller.isBusy(); }));
    EXPECT_FALSE (controller.isToastOk());
    EXPECT_EQ (controller.getToastText(),
               "The Quillmere server could not be reached. Check the internet connection and try again.");
    EXPECT_TRUE (controller.getAccount().token.isEmpty());
}
