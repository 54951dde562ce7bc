#pragma once

#include "HarborController.h"
#include "HarborLook.h"

namespace qmh
{
/** The second page: a card with the account, QM Harbor's version and its update, and the
    start-at-login switch; below it the uninstall card. */
class SettingsPage : public juce::Component
{
public:
    explicit SettingsPage (HarborController& owner);

    /** Rereads the controller, the current manifest and the settings file. */
    void refresh();

    /** The value line of a row of the first card (0 account, 1 version, 2 open at login). */
    juce::String rowValue (int row) const;

    /** Top of the uninstall card. */
    static int uninstallCardTop();

    juce::TextButton& getUninstallButton() { return uninstallButton; }
    juce::TextButton& getSignInButton() { return signInButton; }
    juce::TextButton& getUpdateButton() { return updateButton; }
    juce::TextButton& getWhatsNewButton() { return whatsNewButton; }
    juce::ToggleButton& getOpenAtLoginToggle() { return openAtLoginToggle; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showWhatsNew();

    HarborController& owner;
    juce::TextButton uninstallButton{"Uninstall..."};
    juce::TextButton signInButton{"Sign in"};
    juce::TextButton updateButton;
    juce::TextButton whatsNewButton{"What's new"};
    juce::ToggleButton openAtLoginToggle{"Open at login"};
    juce::String drawnValues; // the row values drawn at the last refresh

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};
} // namespace qmh
