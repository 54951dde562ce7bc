// The user-facing operations of the controller, each built on its task runner.
#include "MainComponent.h"

#include "companion/app/ui/PluginsPage.h"
#include "companion/app/ui/SettingsPage.h"
#include "companion/app/ui/SignInPanel.h"
#include "companion/services/Downloads.h"
#include "platform/Folders.h"
#include "platform/JuceCompat.h"
#include "platform/Launcher.h"

namespace qmh
{
namespace
{
    using SafeController = juce::Component::SafePointer<MainComponent>;
} // namespace

bool isVisibleProgressStep (double shown, double reported)
{
    return reported - shown >= 0.01 - 1.0e-9;
}

void MainComponent::installProduct (const juce::String& id)
{
    if (busy || installingId.isNotEmpty())
        return;

    installingId = id;
    installProgress = 0.0;
    refreshInstallViews();

    SafeController safe (this);
    ProgressCallback progress = [safe] (double value)
    {
        juce::MessageManager::callAsync ([safe, value]
                                         {
                                             if (auto* self = safe.getComponent())
                                                 self->onInstallProgress (value);
                                         });
    };
    runTask ([id, progress] { return id == harborProductId ? installApp (progress) : installPlugin (id, progress); },
             [this] (bool ok) { onInstallDone (ok); });
}

void MainComponent::onInstallProgress (double value)
{
    if (isVisibleProgressStep (installProgress, value))
    {
        installProgress = value;
        refreshInstallViews();
    }
}

void MainComponent::onInstallDone (bool ok)
{
    installingId.clear();
    if (! ok)
        installQueue.clear();
    if (installQueue.isEmpty())
        return;

    // Posted, so the next install starts after the state refresh that follows this completion.
    SafeController safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         auto* self = safe.getComponent();
                                         if (self == nullptr || self->installQueue.isEmpty())
                                             return;
                                         const auto next = self->installQueue[0];
                                         self->installQueue.remove (0);
                                         self->installProduct (next);
                                     });
}

void MainComponent::refreshInstallViews()
{
    pluginsPage->refreshButtons();
    settingsPage->refresh();
}

void MainComponent::installAll()
{
    if (busy || installingId.isNotEmpty() || pendingUpdates.isEmpty())
        return;

    installQueue.clear();
    for (auto& update : pendingUpdates)
        installQueue.add (update.id);
    const auto first = installQueue[0];
    installQueue.remove (0);
    installProduct (first);
}

void MainComponent::showUpdateDialog (const Update& update)
{
    const bool mayInstall = ! busy && installingId.isEmpty();
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle ("What's new in " + update.name + " " + update.version)
                             .withMessage (update.notes.isNotEmpty() ? update.notes
                                                                     : juce::String ("No release notes for this version."))
                             .withButton (mayInstall ? "Update now" : "OK")
                             .withButton (mayInstall ? "Later" : "Close")
                             .withAssociatedComponent (this);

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

void MainComponent::confirmUninstall()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Uninstall Quillmere?")
                             .withMessage ("This removes QM-33, QM-11 and QM Harbor from this computer.")
                             .withButton ("Uninstall")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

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

bool MainComponent::startUninstaller()
{
    const auto file = uninstallerFile();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile()
        || ! qm::platform::launcher().startWithDefaultAction (file))
        return false;
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    return true;
}

juce::File MainComponent::uninstallerFile() const
{
    // The uninstaller sits in the Quillmere folder, the one above QM Harbor's own.
    const auto program = qm::platform::currentProgramFile();
    if (program == juce::File())
        return {};
    return program.getParentDirectory().getParentDirectory().getChildFile (qm::platform::programFileName ("unins000"));
}

juce::PopupMenu MainComponent::makeAccountMenu()
{
    juce::PopupMenu menu;
    menu.addItem (juce::PopupMenu::Item ("Signed in as " + account.email).setEnabled (false));
    menu.addSeparator();
    SafeController safe (this);
    menu.addItem ("Sign out", [safe]
                  {
                      if (auto* self = safe.getComponent())
                          self->runTask ([] { return signOut(); }, nullptr);
                  });
    return menu;
}

void MainComponent::showAccountMenu()
{
    if (account.token.isEmpty())
    {
        showSignIn ({});
        return;
    }
    const auto accountButtonArea = localAreaToGlobal (juce::Rectangle<int> (8, getHeight() - 52, 154, 36));
    makeAccountMenu().showMenuAsync (
        juce::PopupMenu::Options().withMinimumWidth (220).withTargetScreenArea (accountButtonArea));
}

void MainComponent::showSignIn (const juce::String& modeText)
{
    signInPanel.reset();
    signInPanel = std::make_unique<SignInPanel> (account.email);

    SafeController safe (this);
    signInPanel->onClose = [safe]
    {
        if (auto* self = safe.getComponent())
            self->closeSignIn();
    };
    signInPanel->onSendCode = [safe] (juce::String email, CodePurpose purpose)
    {
        if (auto* self = safe.getComponent())
            self->runTask ([email, purpose] { return sendCode (email, purpose); },
                           [self] (bool ok)
                           {
                               // Also when already there: a new code makes the old one useless,
                               // and entering the step again clears only the code field.
                               if (ok && self->signInPanel != nullptr)
                                   self->signInPanel->setMode (SignInPanel::codeMode);
                           });
    };
    signInPanel->onSignIn = [safe] (juce::String email, juce::String password)
    {
        if (auto* self = safe.getComponent())
            self->startSignInTask ([email, password] { return signIn (email, password); });
    };
    signInPanel->onVerify = [safe] (juce::String email, juce::String code, juce::String password)
    {
        if (auto* self = safe.getComponent())
            self->startSignInTask ([email, code, password] { return verifyCode (email, code, password); });
    };

    addAndMakeVisible (*signInPanel);
    signInPanel->setBounds (getLocalBounds());
    signInPanel->setBusy (busy);

    int mode = -1; // a later match wins
    if (modeText.contains ("signup"))
        mode = SignInPanel::createAccountMode;
    if (modeText.contains ("reset"))
        mode = SignInPanel::forgotPasswordMode;
    if (modeText.startsWith ("code"))
        mode = SignInPanel::codeMode;
    if (mode >= 0)
        signInPanel->setMode (mode);
    signInPanel->focusFirstField();
}

// Whether the request worked is judged by the stored token alone: after a failure the panel
// stays open with what was typed, and the toast gives the reason.
void MainComponent::startSignInTask (std::function<Result()> request)
{
    runTask (
        [request]
        {
            const auto result = request();
            if (loadAccount().token.isNotEmpty())
                fetchManifest();
            return result;
        },
        [this] (bool)
        {
            if (loadAccount().token.isNotEmpty())
                signInPanel.reset();
        });
}

void MainComponent::closeSignIn()
{
    // The panel asks from inside its own mouse handling, so it goes on a later message.
    SafeController safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (auto* self = safe.getComponent())
                                             self->signInPanel.reset();
                                     });
}

void MainComponent::changeOpenAtLogin (bool on)
{
    auto settings = loadSettings();
    settings.openAtLogin = on;
    saveSettings (settings);

    if (! setOpenAtLogin (on))
        showToast (on ? "Could not set QM Harbor to open at login." : "Could not stop QM Harbor opening at login.",
                   false);
    settingsPage->refresh();
}
} // namespace qmh
