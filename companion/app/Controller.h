#pragma once

#include "companion/app/ui/HarborController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace qmh
{
/** Whether a reported install progress is worth showing: at least a hundredth above what is
    shown (smaller steps, and values below it, would redraw the rows for nothing). */
bool isVisibleProgressStep (double shown, double reported);

/** QM Harbor's controller: it keeps the state the window and the notification-area icon show,
    runs every service call on one worker thread, one at a time, and brings the result back to
    the message thread; it holds the toast, refreshes every 5 seconds and checks for updates on
    its own schedule. It needs no window: a View, when set, is told what changed. Everything but
    the tasks' work runs on the message thread. */
class Controller final : public HarborController,
                         private juce::Timer
{
public:
    /** What the controller tells the window that shows it. */
    class View
    {
    public:
        virtual ~View() = default;

        /** After every state refresh: the products, updates, account and busy flag are new. */
        virtual void stateRefreshed() = 0;
        /** The install in hand or its progress changed. */
        virtual void installChanged() = 0;
        /** The start-at-login choice changed. */
        virtual void openAtLoginChanged() = 0;
        /** A toast was shown or has gone. */
        virtual void toastChanged() = 0;
        /** Every timer tick, before the controller's own work. */
        virtual void ticked() = 0;
        /** Opens the sign-in panel pre-filled with this address, in a mode or in its first one. */
        virtual void openSignIn (const juce::String& email, std::optional<int> mode) = 0;
        /** Moves an open sign-in panel to its code step. */
        virtual void showCodeStep() = 0;
        /** Closes the sign-in panel when it is open. */
        virtual void closeSignInPanel() = 0;
        /** What message boxes are tied to. */
        virtual juce::Component* dialogParent() = 0;
    };

    /** Offline (for pictures) there is no timer, no update check, no start-up fetch, no
        update-notice file and no announcement. */
    explicit Controller (bool online);
    ~Controller() override;

    std::function<void()> onStateChanged;
    std::function<void (const juce::Array<Update>&)> onNewUpdates;

    /** The window showing this controller, or nullptr; it must outlive its setting. */
    void setView (View* newView) { view = newView; }

    /** Stops the timer and the worker: a running job is asked to stop and waited for (at most
        20 seconds); what it posts afterwards is dropped. */
    void stop();

    /** Rereads the account, the catalogue, what is installed and the current manifest, then
        tells the view and the application. */
    void refreshState();

    void showToast (const juce::String& text, bool ok);

    /** The manifest fetch as a task; its completion schedules the next update check. */
    void startRefresh();

    void scheduleUpdateCheck (bool ok);

    /** Pending updates other than QM Harbor's own. */
    int pendingPluginUpdateCount() const;
    /** Whether a newer QM Harbor was known at the last refresh. */
    bool isAppUpdatePending() const { return appUpdatePending; }

    /** What the account menu holds for the signed-in user. */
    juce::PopupMenu makeAccountMenu();

    // The sign-in panel's requests and its close.
    void requestCode (const juce::String& email, CodePurpose purpose);
    void requestSignIn (const juce::String& email, const juce::String& password);
    void requestVerification (const juce::String& email, const juce::String& code, const juce::String& password);
    void closeSignIn();

    /** Starts the uninstaller when it exists and then asks the application to quit; false (and
        nothing happens) when it is missing or cannot be started. */
    bool startUninstaller();

    // HarborController
    bool isBusy() const override { return busy; }
    juce::String getInstallingId() const override { return installingId; }
    double getInstallProgress() const override { return installProgress; }
    const juce::Array<Update>& getPendingUpdates() const override { return pendingUpdates; }
    const Account& getAccount() const override { return account; }
    void installProduct (const juce::String& id) override;
    void installAll() override;
    void showUpdateDialog (const Update& update) override;
    void confirmUninstall() override;
    juce::File uninstallerFile() const override;
    void showSignIn (const juce::String& modeText) override;
    void runTask (std::function<Result()> work, std::function<void (bool ok)> done) override;
    void changeOpenAtLogin (bool on) override;

    // Read by the view and the tests.
    const juce::Array<ProductState>& getProducts() const { return products; }
    const juce::StringArray& getInstallQueue() const { return installQueue; }
    juce::int64 getNextCheckTime() const { return nextCheckTime; }
    const juce::String& getToastText() const { return toastText; }
    bool isToastOk() const { return toastOk; }
    /** Milliseconds the current toast stays, counted from when it was shown; 0 without one. */
    double getToastDuration() const { return toastDuration; }
    bool isToastShowing() const { return toastDeadline > 0.0 && toastText.isNotEmpty(); }

private:
    void timerCallback() override;
    void startUpdateCheck();
    void onTaskDone (const Result& result, const std::function<void (bool)>& done);
    void collectPendingUpdates();
    void onInstallProgress (double value);
    void onInstallDone (bool ok);
    void startSignInTask (std::function<Result()> request);
    void installChanged();

    juce::Array<ProductState> products;
    Account account;
    juce::String installingId;
    double installProgress = 0.0;
    juce::Array<Update> pendingUpdates;
    bool appUpdatePending = false;
    juce::StringArray installQueue;
    bool online = false;
    bool checkingForUpdates = false;
    juce::int64 nextCheckTime = 0;
    juce::String toastText;
    bool toastOk = true;
    bool busy = false;
    double toastDeadline = 0.0;
    double toastDuration = 0.0;
    int tickCount = 0;
    View* view = nullptr;
    // Declared last so it goes first: no job outlives the members it could reach.
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Controller)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};
} // namespace qmh
