#pragma once

#include "companion/services/Account.h"
#include "companion/services/Catalogue.h"
#include "companion/services/Result.h"
#include "companion/services/Settings.h"

#include <juce_core/juce_core.h>

#include <functional>

// What QM Harbor's pages see of the controller they show: the state it publishes after each
// refresh and the operations the pages' buttons call. The pages read and call, never write; the
// application's controller implements it, and the tests put a recorder in its place.
namespace qmh
{
/** One catalogue product with what is installed of it, as the Plug-ins page shows it. */
struct ProductState
{
    Product product;
    InstalledPlugin installed;

    /** Installed means at least one bundle was found. */
    bool isInstalled() const { return !installed.paths.isEmpty(); }
};

/** The id under which QM Harbor's own download is listed and installed. */
inline constexpr const char* harborProductId = "harbor";

class HarborController
{
public:
    virtual ~HarborController() = default;

    // Published state, as of the controller's last refresh (message thread only).

    /** A task is queued or running; actions are disabled meanwhile. */
    virtual bool isBusy() const = 0;

    /** Id of the product being installed ("harbor" for QM Harbor itself); empty when none. */
    virtual juce::String getInstallingId() const = 0;

    /** Progress of that install, 0 to 1. */
    virtual double getInstallProgress() const = 0;

    /** Updates of installed plug-ins in catalogue order, then QM Harbor's own when there is one. */
    virtual const juce::Array<Update>& getPendingUpdates() const = 0;

    /** The account as read at the last refresh; signed in when its token is not empty. */
    virtual const Account& getAccount() const = 0;

    // Operations. Each refuses by itself while busy or while an install runs, where that matters.

    /** Downloads and starts the installer of one product, or of QM Harbor for "harbor". */
    virtual void installProduct (const juce::String& id) = 0;

    /** Installs every pending update, one after another. */
    virtual void installAll() = 0;

    /** Release notes with an offer to install. */
    virtual void showUpdateDialog (const Update& update) = 0;

    /** Asks, then starts the uninstaller and quits. */
    virtual void confirmUninstall() = 0;

    /** Where the uninstaller is expected ("unins000" in the folder above QM Harbor's own). */
    virtual juce::File uninstallerFile() const = 0;

    /** Opens the sign-in panel: "" sign in, "signup", "reset", or "code...". */
    virtual void showSignIn (const juce::String& modeText) = 0;

    /** Runs work on the worker thread unless a task runs already; done (may be empty) gets the
        result's ok flag back on the message thread. */
    virtual void runTask (std::function<Result()> work, std::function<void (bool ok)> done) = 0;

    /** Stores the start-at-login choice, applies it and refreshes the Settings page. */
    virtual void changeOpenAtLogin (bool on) = 0;
};
} // namespace qmh
