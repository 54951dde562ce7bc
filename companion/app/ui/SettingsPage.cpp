/*
 * Shows the account, the program's version and the open-at-login switch, and passes clicks on to
 * the controller. refresh pulls the current values into the controls and compares the row texts
 * with those of the last refresh, so the page repaints only when one has changed. paint asks
 * rowValue for the texts again, so drawnValues serves only to detect changes. The controls are
 * placed by fixed offsets that match the rows as painted, so a change to the row layout has to be
 * made in both resized and paint.
 */
#include "SettingsPage.h"

#include "companion/services/Manifest.h"

namespace qmh
{
namespace
{
    constexpr int rowCount = 3;
    constexpr int firstCardTop = 18;
    // Three rows of 56 px plus 24 px of padding make 192.
    constexpr int firstCardHeight = 24 + 56 * rowCount;

    // The order matches the cases of rowValue and the button positions in resized; a new row needs
    // an entry in all three and a higher rowCount.
    const char* const captions[rowCount] = {"Account", "Version", "Open at login"};

    bool signedIn (const HarborController& owner)
    {
        // The token decides whether somebody is signed in, not the e-mail address, which is only
        // displayed.
        return owner.getAccount().token.isNotEmpty();
    }

    bool harborInstalling (const HarborController& owner)
    {
        return owner.getInstallingId() == harborProductId;
    }

    const juce::String& middleDot()
    {
        // Built on first use and kept, so returning a reference is valid for the rest of the run.
        static const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        return dot;
    }
} // namespace

SettingsPage::SettingsPage (HarborController& ownerToUse)
    : owner (ownerToUse)
{
    signInButton.onClick = [this]
    {
        // Decided from the account at the moment of the click, not from the button's text, which
        // dates from the last refresh.
        if (signedIn (owner))
            owner.runTask ([] { return signOut(); }, {});
        else
            owner.showSignIn ({});
    };

    setStyle (updateButton, "accent");
    updateButton.onClick = [this] { owner.installProduct (harborProductId); };

    setStyle (whatsNewButton, "link");
    whatsNewButton.getProperties().set ("align", "right");
    whatsNewButton.setTooltip ("What is new in this version of QM Harbor");
    whatsNewButton.onClick = [this] { showWhatsNew(); };

    openAtLoginToggle.setComponentID ("open_at_login");
    // The toggle has already flipped when onClick runs, so its state is the value the user wants.
    openAtLoginToggle.onClick = [this] { owner.changeOpenAtLogin (openAtLoginToggle.getToggleState()); };

    uninstallButton.onClick = [this] { owner.confirmUninstall(); };

    addAndMakeVisible (signInButton);
    addAndMakeVisible (openAtLoginToggle);
    addChildComponent (updateButton);
    addChildComponent (whatsNewButton);
    addChildComponent (uninstallButton);

    // Tested once: the uninstaller does not come or go while QM Harbor runs.
    const auto uninstaller = owner.uninstallerFile();
    uninstallButton.setVisible (uninstaller.getFullPathName().isNotEmpty() && uninstaller.existsAsFile());
}

juce::String SettingsPage::rowValue (int row) const
{
    switch (row)
    {
    case 0:
        return signedIn (owner) ? owner.getAccount().email : juce::String ("Not signed in");
    case 1:
    {
        // Reads for example "QM Harbor 1.2.0", followed by the dot and "1.3.0 is available" when
        // the manifest has a newer version. Other row numbers than 0 to 2 give an empty text.
        auto text = "QM Harbor " + runningAppVersion();
        if (isAppUpdateAvailable())
            text << middleDot() << currentManifest().entryFor (harborProductId).version << " is available";
        return text;
    }
    case 2:
        return "Starts QM Harbor in the notification area when you sign in, to tell you about new versions";
    default:
        return {};
    }
}

int SettingsPage::uninstallCardTop()
{
    // 18 + 192 + 18 = 228. Both resized and paint use it, which keeps the button on its card.
    return firstCardTop + firstCardHeight + 18;
}

void SettingsPage::refresh()
{
    const bool busy = owner.isBusy();
    signInButton.setButtonText (signedIn (owner) ? "Sign out" : "Sign in");
    signInButton.setEnabled (!busy);

    const auto entry = currentManifest().entryFor (harborProductId);
    const bool updateAvailable = isAppUpdateAvailable();
    const bool installingHarbor = harborInstalling (owner);

    // While QM Harbor itself is being installed the button remains as a disabled progress display:
    // 0.5 reads "Downloading 50%".
    updateButton.setVisible (updateAvailable || installingHarbor);
    updateButton.setButtonText (
        installingHarbor ? "Downloading " + juce::String (juce::roundToInt (owner.getInstallProgress() * 100.0)) + "%"
                         : "Update to " + entry.version);
    updateButton.setEnabled (!busy && owner.getInstallingId().isEmpty());

    whatsNewButton.setVisible (updateAvailable && !installingHarbor && entry.notes.isNotEmpty());

    // Shows what the settings file holds. A notification here would run onClick and make every
    // refresh look like a change by the user.
    openAtLoginToggle.setToggleState (loadSettings().openAtLogin, juce::dontSendNotification);
    openAtLoginToggle.setEnabled (true);

    // The controls repaint themselves; the page's own drawing changes only with its row values.
    juce::StringArray values;
    for (int k = 0; k < rowCount; ++k)
        values.add (rowValue (k));
    if (const auto drawn = values.joinIntoString ("\n"); drawn != drawnValues)
    {
        drawnValues = drawn;
        repaint();
    }
}

void SettingsPage::resized()
{
    // The 150 px controls end 40 px from the right edge. Rows start at 30, 86 and 142, and each
    // control sits 22 px below its row's top.
    const int x = getWidth() - 190;
    signInButton.setBounds (x, 52, 150, 30);
    updateButton.setBounds (x, 108, 150, 30);
    openAtLoginToggle.setBounds (x, 164, 150, 30);
    whatsNewButton.setBounds (getWidth() - 302, 108, 100, 30);
    // The button sits on the uninstall card as it is painted.
    uninstallButton.setBounds (x, uninstallCardTop() + 24, 150, 30);
}

void SettingsPage::paint (juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll (harborWindow);

    const auto card = [&g, width] (int top, int height)
    {
        g.setColour (harborWhite);
        g.fillRoundedRectangle ((float)20, (float)top, (float)juce::jmax (0, width - 40), (float)height, 6.0f);
        // The half-pixel offset puts the 1 px outline exactly on the outermost pixels of the
        // filled card.
        g.setColour (harborLine);
        g.drawRoundedRectangle (20.5f, (float)top + 0.5f, (float)juce::jmax (0, width - 41), (float)height - 1.0f, 6.0f,
                                1.0f);
    };

    card (firstCardTop, firstCardHeight);
    for (int k = 0; k < rowCount; ++k)
    {
        const int y = 30 + 56 * k;
        g.setColour (harborIcon);
        g.setFont (defaultFont (13.0f));
        g.drawText (captions[k], 40, y, juce::jmax (0, width - 80), 26, juce::Justification::bottomLeft, true);
        g.setColour (harborInk);
        g.setFont (defaultFont (14.5f));
        // The value ends at width - 210, leaving 20 px before the controls that start at width -
        // 190.
        g.drawFittedText (rowValue (k), 40, y + 26, juce::jmax (0, width - 250), 30, juce::Justification::topLeft, 1);
    }

    const int u = uninstallCardTop();
    card (u, 78);
    g.setColour (harborInk);
    g.setFont (defaultFont (14.5f, true));
    g.drawText ("Uninstall", 40, u + 14, juce::jmax (0, width - 80), 24, juce::Justification::centredLeft, true);
    g.setColour (harborIcon);
    g.setFont (defaultFont (13.5f));
    g.drawFittedText ("Removes QM-33, QM-11 and QM Harbor from this computer.", 40, u + 38, juce::jmax (0, width - 250),
                      26, juce::Justification::topLeft, 1);
}

void SettingsPage::showWhatsNew()
{
    const auto entry = currentManifest().entryFor (harborProductId);
    owner.showUpdateDialog ({harborProductId, "QM Harbor", entry.version, entry.notes});
}
} // namespace qmh
