#pragma once

#include "HarborLook.h"
#include "companion/services/Account.h"

#include <functional>

namespace qmh
{
/** The overlay that collects sign-in, new-account, forgotten-password and code input. It checks
    the fields and reports through its callbacks; it never calls a service itself. */
class SignInPanel : public juce::Component
{
public:
    enum Mode
    {
        signInMode = 0,
        createAccountMode = 1,
        forgotPasswordMode = 2,
        codeMode = 3
    };

    std::function<void (juce::String email, juce::String password)> onSignIn;
    std::function<void (juce::String email, CodePurpose purpose)> onSendCode;
    std::function<void (juce::String email, juce::String code, juce::String password)> onVerify;
    std::function<void()> onClose;

    explicit SignInPanel (const juce::String& prefilledEmail);

    void setMode (int newMode);

    /** While a task runs the action controls are disabled and submitting does nothing; "Cancel",
        "Back", Escape and the fields stay usable. */
    void setBusy (bool isBusy);

    /** Gives the keyboard focus to the field the user needs next. */
    void focusFirstField();

    /** Checks the fields of the mode and raises its callback, or focuses the offending field. */
    void submit();

    int getMode() const { return mode; }
    bool isForReset() const { return forReset; }
    const juce::String& getCodeEmail() const { return codeEmail; }
    bool holdsPendingPassword() const { return pendingPassword.isNotEmpty(); }
    juce::Rectangle<int> getCard() const { return card; }
    juce::String getTitle() const;
    /** The field last given the keyboard focus by the panel. */
    const juce::TextEditor* getFocusTarget() const { return focusTarget; }

    juce::TextEditor& getEmailEditor() { return emailEditor; }
    juce::TextEditor& getPasswordEditor() { return passwordEditor; }
    juce::TextEditor& getCodeEditor() { return codeEditor; }
    juce::TextButton& getPrimaryButton() { return primaryButton; }
    juce::TextButton& getSecondaryButton() { return secondaryButton; }
    juce::TextButton& getForgotLink() { return forgotLink; }
    juce::TextButton& getSwitchLink() { return switchLink; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void goBack();
    void followSwitchLink();
    void close();
    void focusField (juce::TextEditor&);
    bool showsTwoFields() const;
    juce::String firstLabel() const;
    juce::String passwordLabel() const;
    juce::String helpText() const;

    juce::TextEditor emailEditor;
    juce::TextEditor passwordEditor;
    juce::TextEditor codeEditor;
    juce::TextButton primaryButton;
    juce::TextButton secondaryButton;
    juce::TextButton forgotLink{"Forgot password?"};
    juce::TextButton switchLink;
    juce::Rectangle<int> card;
    juce::Rectangle<int> emailLabelArea;
    juce::Rectangle<int> passwordLabelArea;
    juce::Rectangle<int> helpArea;
    int mode = signInMode;
    bool forReset = false;
    juce::String codeEmail;
    juce::String pendingPassword;

    // What the last code request was sent for, kept from its submit so that an edit while the
    // request runs cannot change the address or password of the code step.
    juce::String submittedEmail;
    juce::String submittedPassword;
    bool busy = false;
    juce::TextEditor* focusTarget = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignInPanel)
};
} // namespace qmh
