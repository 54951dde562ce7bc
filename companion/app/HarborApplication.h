#pragma once

#include "companion/app/ui/HarborLook.h"
#include "companion/app/ui/Page.h"
#include "companion/services/Settings.h"
#include "platform/SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace qmh
{
class TrayIcon;

/** QM Harbor's application object: the command-line mode, or one window copy per user with its
    notification-area icon, kept running while the window is hidden. */
class QMHarborApplication final : public juce::JUCEApplication
{
public:
    /** The main window; closing it only hides it. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (bool show);
        void visibilityChanged() override;
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    QMHarborApplication();
    ~QMHarborApplication() override;

    const juce::String getApplicationName() override { return "QM Harbor"; }
    const juce::String getApplicationVersion() override { return QMH_VERSION; }
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Brings the window forward, on a page when one is given. */
    void showWindow (std::optional<Page> page);

    /** What closing the window does: the one-time hint the first time, else hide. */
    void closeToTray();

    /** Announces updates not announced before. */
    void showUpdateNotice (const juce::Array<Update>& updates);

private:
    bool claimSingleInstance (const juce::String& commandLine);
    void startWindow (bool show);

    // The default look, so the message boxes tied to no component (the close hint) match the window.
    std::unique_ptr<HarborLook> look;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<qm::platform::InstanceChannel> instanceChannel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QMHarborApplication)
};
} // namespace qmh
