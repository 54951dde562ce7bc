/*
 * Chooses at start-up between a command-line run, which sets the exit code and quits, and the
 * window with its tray icon. A window start needs a display and then the instance claim; a copy
 * that finds another already running ends there. The controller lives inside the window's content,
 * and startWindow hooks its callbacks to the tray icon, so the icon must go before the window at
 * shutdown. Closing the window only hides it through closeToTray, while systemRequestedQuit ends
 * the program.
 */
#include "HarborApplication.h"

#include "CommandLine.h"
#include "MainComponent.h"
#include "TrayIcon.h"

#include "platform/Console.h"

#include <iostream>

namespace qmh
{
namespace
{
    QMHarborApplication* runningApplication()
    {
        // The cast gives null when no application object exists or it is of another type, so
        // callers test the result before using it.
        return dynamic_cast<QMHarborApplication*> (juce::JUCEApplication::getInstance());
    }

    // Without a display the framework cannot make the window (on Linux it crashes in the attempt).
    bool aDisplayIsAvailable()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    juce::String closeHintText()
    {
        return "QM Harbor stays in the notification area and tells you when a new version of your plug-ins is "
               "out. Click its icon to open it again or to quit. Settings > Open at login starts it when you "
               "log in.";
    }
} // namespace

QMHarborApplication::MainWindow::MainWindow (bool show)
    : juce::DocumentWindow ("QM Harbor", juce::Colour (0xff141518),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
{
    // Set up before it goes on the desktop: changing the title bar or the resizing of a window
    // already there brings it to the front, which would show a window started in the background.
    setUsingNativeTitleBar (true);
    // The window owns the content and takes its size from it, 1120 by 740 as MainComponent sets
    // it. That is why centreWithSize below can read the window's own width and height.
    setContentOwned (new MainComponent (true), true);
    setResizable (true, false);
    setResizeLimits (900, 600, 2400, 1600);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (show);
}

// Passes each change of visibility on to the content, which keeps its tooltip watcher only while
// the window is shown. The cast also covers a call made while the window has no content.
void QMHarborApplication::MainWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    if (auto* view = dynamic_cast<MainComponent*> (getContentComponent()))
        view->setWindowShown (isVisible());
}

void QMHarborApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = runningApplication())
        app->closeToTray();
}

QMHarborApplication::QMHarborApplication() = default;
QMHarborApplication::~QMHarborApplication() = default;

bool QMHarborApplication::moreThanOneInstanceAllowed()
{
    // Where the framework cannot hand a command line over, every copy starts and the instance
    // channel decides in initialise.
    return isCommandLineRun (getCommandLineParameterArray()) || ! qm::platform::frameworkHandlesSingleInstance();
}

void QMHarborApplication::initialise (const juce::String& commandLine)
{
    // The argument vector as the program received it: re-splitting the joined string would break
    // an operand that holds blanks or quotes.
    bool background = false;
    const auto arguments = cleanArguments (getCommandLineParameterArray(), background);

    // Decided before the display check and the instance claim, so a command-line run needs neither
    // a screen nor the instance channel.
    if (wantsCommandLine (arguments))
    {
        qm::platform::attachToParentConsole();
        // The exit code is stored before quit(). As quit() only asks the message loop to stop, the
        // return below is what keeps the window from being started.
        setApplicationReturnValue (runCommandLine (arguments));
        quit();
        return;
    }
    if (! aDisplayIsAvailable())
    {
        std::cerr << "QM Harbor: no display to open the window on. The command-line mode works without one."
                  << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }
    // Looks at the raw arguments, as moreThanOneInstanceAllowed does, and not at the cleaned ones.
    // A run that counts as a command-line run there makes no claim here either.
    if (! isCommandLineRun (getCommandLineParameterArray()) && ! claimSingleInstance (commandLine))
    {
        quit();
        return;
    }

    // The start-at-login entry follows the settings file at every window start.
    setOpenAtLogin (loadSettings().openAtLogin);
    startWindow (! background);
}

// True means this copy goes on to open its window, false that it must quit. The channel is kept in
// the member on success, because later copies reach anotherInstanceStarted through its callback.
bool QMHarborApplication::claimSingleInstance (const juce::String& commandLine)
{
    using Claim = qm::platform::InstanceChannel::Claim;
    instanceChannel = std::make_unique<qm::platform::InstanceChannel> (
        qm::platform::InstanceChannel::defaultFolder ("Quillmere QM Harbor"),
        [this] (const juce::String& line) { anotherInstanceStarted (line); });

    switch (instanceChannel->claimOrHandOver (commandLine))
    {
        case Claim::first:
            return true;
        // Having no usable channel is no reason to refuse the user a window, so this copy starts
        // as if it were the first.
        case Claim::unavailable:
            std::cerr << "QM Harbor: the per-user instance folder is not private; starting without hand-over." << std::endl;
            return true;
        // Another copy holds the claim, so this one still gives way. It differs from handedOver
        // only in the message; neither case sets an exit code.
        case Claim::unreachable:
            std::cerr << "QM Harbor is already running but did not answer." << std::endl;
            break;
        case Claim::handedOver:
            break;
    }
    // Reached only by the two cases that break, where this copy is about to quit and has no use
    // for the channel.
    instanceChannel.reset();
    return false;
}

// The order matters: the look must exist before the window is built, and the tray icon needs the
// controller that the window's content owns. With show false everything is still built, only
// hidden, so the icon works from a background start.
void QMHarborApplication::startWindow (bool show)
{
    look = std::make_unique<HarborLook>();
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    mainWindow = std::make_unique<MainWindow> (show);
    auto* view = dynamic_cast<MainComponent*> (mainWindow->getContentComponent());
    if (view == nullptr)
        return;

    auto& controller = view->getController();
    trayIcon = std::make_unique<TrayIcon> (controller, view->getLookAndFeel(),
                                           [this] (Page page) { showWindow (page); });
    // The null test matters at shutdown, when the icon is gone but the controller, destroyed with
    // the window, still holds this callback.
    controller.onStateChanged = [this]
    {
        if (trayIcon != nullptr)
            trayIcon->refresh();
    };
    controller.onNewUpdates = [this] (const juce::Array<Update>& updates) { showUpdateNotice (updates); };
    // The icon refreshed itself when constructed, before the callback was set. This call picks up
    // a change from in between and returns at once when the count is the same.
    trayIcon->refresh();
}

// Takes things down against their dependencies: the icon refers to the controller and look inside
// the window, and the window may use the default look. The default is cleared before its object is
// freed, so the framework never points at a destroyed look.
void QMHarborApplication::shutdown()
{
    trayIcon.reset();
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    look.reset();
    instanceChannel.reset();
}

void QMHarborApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // A second start made for the background, such as one at login, must not bring up a window the
    // user has hidden. Any other start shows it on the page it was last on.
    if (! commandLine.contains ("--background"))
        showWindow (std::nullopt);
}

// Ends the program without the detour through closeToTray. The tray menu's quit item arrives here
// too.
void QMHarborApplication::systemRequestedQuit()
{
    quit();
}

void QMHarborApplication::showWindow (std::optional<Page> page)
{
    if (mainWindow == nullptr)
        return;
    // The page is switched before the window is shown, so the previous page does not flash up
    // first.
    if (page.has_value())
        if (auto* view = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            view->showPage (*page);
    mainWindow->setVisible (true);
    mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

// May run twice for one click. The first time ever, it stores the flag and shows the hint, leaving
// the window open; the hint's callback calls it again, the reloaded settings now have
// closeHintShown set, and the window is hidden.
void QMHarborApplication::closeToTray()
{
    if (mainWindow == nullptr)
        return;

    auto settings = loadSettings();
    if (settings.closeHintShown)
    {
        mainWindow->setVisible (false);
        return;
    }

    // When the flag cannot be stored the hint would come back on every pass: hide after it anyway.
    settings.closeHintShown = true;
    const bool remembered = saveSettings (settings);
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle ("QM Harbor keeps running")
                             .withMessage (closeHintText())
                             .withButton ("OK");
    // Returns at once, and the callback runs when the box is dismissed. It looks the application
    // up again instead of capturing this, as the program may have ended by then.
    juce::AlertWindow::showAsync (options,
                                  [remembered] (int)
                                  {
                                      auto* app = runningApplication();
                                      if (app == nullptr)
                                          return;
                                      if (remembered)
                                          app->closeToTray();
                                      else if (app->mainWindow != nullptr)
                                          app->mainWindow->setVisible (false);
                                  });
}

void QMHarborApplication::showUpdateNotice (const juce::Array<Update>& updates)
{
    const auto notice = updateNoticeText (updates);
    if (trayIcon != nullptr)
        trayIcon->showNotice (notice.title, notice.text);
}
} // namespace qmh
