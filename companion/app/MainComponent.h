#pragma once

#include "companion/app/ui/HarborController.h"
#include "companion/app/ui/HarborLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qmh
{
/** Whether a reported install progress is worth showing: at least a hundredth above what is
    shown (smaller steps, and values below it, would redraw the rows for nothing). */
bool isVisibleProgressStep (double shown, double reported);

class Sidebar;
class PluginsPage;
class SettingsPage;
class SignInPanel;

/** The content of QM Harbor's main window and the controller of everything it does: it owns the
    pages and one worker thread, runs every service call there one at a time, keeps the state the
    pages and the notification-area icon show, shows toasts, refreshes every 5 seconds and checks
    for updates on its own schedule. Everything but the tasks' work runs on the message thread. */
class MainComponent final : public juce::Component,
                            public HarborController,
                            private juce::Timer
{
public:
    /** Offline (for pictures) there is no timer, no update check, no start-up fetch, no
        update-notice file and no announcement. */
    explicit MainComponent (bool online);
    ~MainComponent() override;

    std::function<void()> onStateChanged;
    std::function<void (const juce::Array<Update>&)> onNewUpdates;

    /** 0 Plug-ins, 2 Settings. */
    void showPage (int page);
    int getCurrentPage() const { return currentPage; }

    /** Rereads the account, the catalogue, what is installed and the current manifest, then
        updates every page. */
    void refreshState();

    void showToast (const juce::String& text, bool ok);

    /** The window tells whether it is on screen: tooltips are watched for only then, as watching
        polls the pointer several times a second. */
    void setWindowShown (bool shown);
    bool isWatchingTooltips() const { return tooltips != nullptr; }

    /** The manifest fetch as a task; its completion schedules the next update check. */
    void startRefresh();

    void scheduleUpdateCheck (bool ok);

    /** Pending updates other than QM Harbor's own. */
    int pendingPluginUpdateCount() const;

    void showAccountMenu();
    /** What the account menu holds for the signed-in user. */
    juce::PopupMenu makeAccountMenu();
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

    // Read by the tests and the window.
    const juce::Array<ProductState>& getProducts() const { return products; }
    const juce::StringArray& getInstallQueue() const { return installQueue; }
    bool isCheckingForUpdates() const { return checkingForUpdates; }
    juce::int64 getNextCheckTime() const { return nextCheckTime; }
    const juce::String& getToastText() const { return toastText; }
    bool isToastOk() const { return toastOk; }
    /** Milliseconds the current toast stays, counted from when it was shown; 0 without one. */
    double getToastDuration() const { return toastDuration; }
    bool isToastShowing() const { return toastDeadline > 0.0 && toastText.isNotEmpty(); }
    Sidebar& getSidebar() { return *sidebar; }
    PluginsPage& getPluginsPage() { return *pluginsPage; }
    SettingsPage& getSettingsPage() { return *settingsPage; }
    SignInPanel* getSignInPanel() { return signInPanel.get(); }
    juce::TextButton& getRefreshButton() { return refreshButton; }

    /** The window's size at construction. */
    static constexpr int defaultWidth = 1120, defaultHeight = 740;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void startUpdateCheck();
    void onTaskDone (const Result& result, const std::function<void (bool)>& done);
    void collectPendingUpdates();
    void updatePages();
    void refreshInstallViews();
    void onInstallProgress (double value);
    void onInstallDone (bool ok);
    void startSignInTask (std::function<Result()> request);

    HarborLook look;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    juce::Array<ProductState> products;
    std::unique_ptr<Sidebar> sidebar;
    std::unique_ptr<PluginsPage> pluginsPage;
    std::unique_ptr<SettingsPage> settingsPage;
    std::unique_ptr<SignInPanel> signInPanel;
    Account account;
    juce::String installingId;
    double installProgress = 0.0;
    juce::TextButton refreshButton { "Refresh" };
    int currentPage = 0;
    juce::Array<Update> pendingUpdates;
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
    // Declared last so it goes first: no job outlives the members it could reach.
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace qmh
