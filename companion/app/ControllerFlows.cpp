// The user-facing operations of the controller, each built on its task runner.
#include "Controller.h"

#include "companion/app/ui/SignInPanel.h"
#include "companion/services/Downloads.h"
#include "platform/Folders.h"
#include "platform/JuceCompat.h"
#include "platform/Launcher.h"

namespace qmh
{
namespace
{
    using SafeController = juce::WeakReference<Controller>;
} // namespace

bool isVisibleProgressStep (double shown, double reported)
{
    // The tiny allowance absorbs rounding: in doubles 0.06 - 0.05 comes out just under 0.01 and
    // would otherwise be rejected as too small a step.
    return reported - shown >= 0.01 - 1.0e-9;
}

void Controller::installProduct (const juce::String& id)
{
    // Tested here although runTask() tests busy too: if runTask() dropped the task after
    // installingId was set, no completion would come to clear it and every later install would be
    // refused.
    if (busy || installingId.isNotEmpty())
        return;

    installingId = id;
    installProgress = 0.0;
    installChanged();

    SafeController safe (this);
    // Called from the worker during the install, so each value is posted to the message thread,
    // where installProgress and the view may be touched.
    ProgressCallback progress = [safe] (double value)
    {
        juce::MessageManager::callAsync ([safe, value]
                                         {
                                             if (auto* self = safe.get())
                                                 self->onInstallProgress (value);
                                         });
    };
    // QM Harbor's own id takes a different installer from the plug-ins. The work captures copies
    // and no controller pointer, as it runs on the worker.
    runTask ([id, progress] { return id == harborProductId ? installApp (progress) : installPlugin (id, progress); },
             [this] (bool ok) { onInstallDone (ok); });
}

void Controller::onInstallProgress (double value)
{
    if (isVisibleProgressStep (installProgress, value))
    {
        installProgress = value;
        installChanged();
    }
}

void Controller::onInstallDone (bool ok)
{
    // The view is not told here, because onTaskDone() refreshes the state right after this
    // returns.
    installingId.clear();
    // One failure ends the whole run; the products still waiting are not tried.
    if (! ok)
        installQueue.clear();
    if (installQueue.isEmpty())
        return;

    // Posted, so the next install starts after the state refresh that follows this completion.
    SafeController safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         auto* self = safe.get();
                                         // Checked again because the controller or the queue may
                                         // have changed before this message arrived.
                                         if (self == nullptr || self->installQueue.isEmpty())
                                             return;
                                         // A copy, since the next line removes the string from the
                                         // queue.
                                         const auto next = self->installQueue[0];
                                         self->installQueue.remove (0);
                                         self->installProduct (next);
                                     });
}

void Controller::installChanged()
{
    if (view != nullptr)
        view->installChanged();
}

void Controller::installAll()
{
    if (busy || installingId.isNotEmpty() || pendingUpdates.isEmpty())
        return;

    // The queue follows the order of pendingUpdates, in which QM Harbor comes last. With qm33,
    // qm11 and QM Harbor pending, qm33 starts now and the other two wait; onInstallDone() then
    // takes them one by one.
    installQueue.clear();
    for (auto& update : pendingUpdates)
        installQueue.add (update.id);
    const auto first = installQueue[0];
    installQueue.remove (0);
    installProduct (first);
}

void Controller::showUpdateDialog (const Update& update)
{
    // Fixed when the box opens and passed to its callback, so the answer is read against the
    // buttons that were shown. If an install was running then, the first button said "OK" and must
    // not start one, even if the controller is free by the time it is pressed.
    const bool mayInstall = ! busy && installingId.isEmpty();
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle ("What's new in " + update.name + " " + update.version)
                             .withMessage (update.notes.isNotEmpty() ? update.notes
                                                                     : juce::String ("No release notes for this version."))
                             .withButton (mayInstall ? "Update now" : "OK")
                             .withButton (mayInstall ? "Later" : "Close")
                             .withAssociatedComponent (view != nullptr ? view->dialogParent() : nullptr);

    // The box does not block and can outlive the controller. installProduct() makes its own busy
    // test again when the answer comes.
    SafeController safe (this);
    juce::AlertWindow::showAsync (options,
                                  [safe, id = update.id, mayInstall] (int result)
                                  {
                                      if (safe != nullptr && mayInstall
                                          && qm::compat::twoButtonChoiceFromResult (result)
                                                 == qm::compat::TwoButtonChoice::first)
                                          safe->installProduct (id);
                                  });
}

void Controller::confirmUninstall()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Uninstall Quillmere?")
                             .withMessage ("This removes QM-33, QM-11 and QM Harbor from this computer.")
                             .withButton ("Uninstall")
                             .withButton ("Cancel")
                             .withAssociatedComponent (view != nullptr ? view->dialogParent() : nullptr);

    // Held weakly, as the answer may arrive after the controller has gone.
    SafeController safe (this);
    juce::AlertWindow::showAsync (options,
                                  [safe] (int result)
                                  {
                                      if (safe != nullptr
                                          && qm::compat::twoButtonChoiceFromResult (result)
                                                 == qm::compat::TwoButtonChoice::first)
                                          safe->startUninstaller();
                                  });
}

bool Controller::startUninstaller()
{
    const auto file = uninstallerFile();
    // Quitting depends on the launcher reporting success, so a missing or unstartable uninstaller
    // leaves the application running.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile()
        || ! qm::platform::launcher().startWithDefaultAction (file))
        return false;
    // Without an application object there is nobody to ask to quit, and the result is still true
    // because the uninstaller has started.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    return true;
}

juce::File Controller::uninstallerFile() const
{
    // The uninstaller sits in the Quillmere folder, the one above QM Harbor's own.
    const auto program = qm::platform::currentProgramFile();
    // Without a known program file there is no folder to climb from; startUninstaller() turns the
    // empty result into false.
    if (program == juce::File())
        return {};
    return program.getParentDirectory().getParentDirectory().getChildFile (qm::platform::programFileName ("unins000"));
}

juce::PopupMenu Controller::makeAccountMenu()
{
    juce::PopupMenu menu;
    // Disabled, so it serves as a heading and cannot be chosen.
    menu.addItem (juce::PopupMenu::Item ("Signed in as " + account.email).setEnabled (false));
    menu.addSeparator();
    SafeController safe (this);
    menu.addItem ("Sign out", [safe]
                  {
                      // No completion is needed: onTaskDone() shows the message and rereads the
                      // account anyway. If a task is running, the choice has no effect.
                      if (auto* self = safe.get())
                          self->runTask ([] { return signOut(); }, nullptr);
                  });
    return menu;
}

void Controller::showSignIn (const juce::String& modeText)
{
    // "signup" and "reset" match anywhere in the text, "code" only at its start: "signup reset"
    // gives the forgotten-password mode and "code signup" the code mode. With no match the mode
    // stays empty and the panel picks its first one.
    std::optional<int> mode; // a later match wins
    if (modeText.contains ("signup"))
        mode = SignInPanel::createAccountMode;
    if (modeText.contains ("reset"))
        mode = SignInPanel::forgotPasswordMode;
    if (modeText.startsWith ("code"))
        mode = SignInPanel::codeMode;
    if (view != nullptr)
        view->openSignIn (account.email, mode);
}

void Controller::requestCode (const juce::String& email, CodePurpose purpose)
{
    runTask ([email, purpose] { return sendCode (email, purpose); },
             [this] (bool ok)
             {
                 // After a failure the panel stays at its present step and the toast explains why.
                 // The view is tested now because it may have been unset while the request ran.
                 if (ok && view != nullptr)
                     view->showCodeStep();
             });
}

void Controller::requestSignIn (const juce::String& email, const juce::String& password)
{
    // The strings are captured by value, since the request runs on the worker after this call has
    // returned.
    startSignInTask ([email, password] { return signIn (email, password); });
}

void Controller::requestVerification (const juce::String& email, const juce::String& code, const juce::String& password)
{
    // Shares the sign-in path, so a verification that leaves a stored token closes the panel as
    // well.
    startSignInTask ([email, code, password] { return verifyCode (email, code, password); });
}

// Whether the request worked is judged by the stored token alone: after a failure the panel
// stays open with what was typed, and the toast gives the reason.
void Controller::startSignInTask (std::function<Result()> request)
{
    runTask (
        [request]
        {
            const auto result = request();
            // With a token stored, the manifest is fetched in the same task, so the refresh that
            // follows can use it. Its outcome is ignored: the user is told how the request went,
            // not the fetch.
            if (loadAccount().token.isNotEmpty())
                fetchManifest();
            return result;
        },
        [this] (bool)
        {
            // Read from storage because the completion runs before refreshState(), when the
            // account member still holds the earlier state.
            if (loadAccount().token.isNotEmpty() && view != nullptr)
                view->closeSignInPanel();
        });
}

void Controller::closeSignIn()
{
    // The panel asks from inside its own mouse handling, so it goes on a later message.
    SafeController safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         // The view is looked up when the message arrives, as it
                                         // may have been unset since the request.
                                         if (auto* self = safe.get(); self != nullptr && self->view != nullptr)
                                             self->view->closeSignInPanel();
                                     });
}

void Controller::changeOpenAtLogin (bool on)
{
    auto settings = loadSettings();
    settings.openAtLogin = on;
    // The choice is stored before the login item is changed and stays stored if that fails; the
    // toast then reports the failure.
    saveSettings (settings);

    if (! setOpenAtLogin (on))
        showToast (on ? "Could not set QM Harbor to open at login." : "Could not stop QM Harbor opening at login.",
                   false);
    // Told after success and failure alike, so what the view shows can be brought into line with
    // the stored choice.
    if (view != nullptr)
        view->openAtLoginChanged();
}
} // namespace qmh
