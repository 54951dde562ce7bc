/*
 * Runs signing in, creating an account and resetting a password on one card, as four modes of the
 * same three fields. setMode is the hub: it carries the address and password over, shows the
 * fields a mode needs, then lays out, repaints and sets the focus. submit checks the input and
 * reports it through onSignIn, onSendCode or onVerify; it does not change the mode itself, so the
 * code step begins with a later setMode (codeMode). What was sent is kept apart from the fields,
 * which stay editable while a request runs.
 */
#include "SignInPanel.h"

#include "plugin/assets/Resources.h"

namespace qmh
{
namespace
{
    constexpr int cardWidth = 520;
    constexpr int columnWidth = 468;

    juce::String atLeastText()
    {
        return "At least " + juce::String (minimumPasswordLength) + " characters";
    }

    bool looksLikeEmail (const juce::String& email)
    {
        const int at = email.indexOfChar ('@');
        return at >= 0 && email.substring (at + 1).containsChar ('.');
    }

    void setUpField (juce::TextEditor& field, const juce::Font& font)
    {
        // Text takes its colour when inserted, and the prefilled address goes in before the
        // panel has a parent to inherit the look from.
        field.setColour (juce::TextEditor::textColourId, harborInk);
        // setFont affects text inserted later, applyFontToAllText what is already there.
        field.setFont (font);
        field.applyFontToAllText (font);
        field.setIndents (10, 9);
    }
} // namespace

SignInPanel::SignInPanel (const juce::String& prefilledEmail)
{
    const auto fieldFont = defaultFont (16.0f);
    setUpField (emailEditor, fieldFont);
    setUpField (passwordEditor, fieldFont);
    setUpField (codeEditor, defaultFont (22.0f, true).withExtraKerningFactor (0.2f));

    emailEditor.setText (prefilledEmail, false);
    emailEditor.setTextToShowWhenEmpty ("The e-mail address of your purchase", harborMuted);
    emailEditor.setInputRestrictions (120);

    passwordEditor.setPasswordCharacter ((juce::juce_wchar)0x2022);
    passwordEditor.setInputRestrictions (200);

    codeEditor.setTextToShowWhenEmpty ("123456", harborMuted);
    // Seven characters leave room for six digits and one space, as in "123 456"; submit removes
    // the space. The editor owns the filter and deletes it.
    codeEditor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (7, "0123456789 "), true);

    for (auto* field : {&emailEditor, &passwordEditor, &codeEditor})
    {
        field->onReturnKey = [this] { submit(); };
        field->onEscapeKey = [this] { close(); };
    }

    // Return in a field and a click on this button take the same path through submit.
    setStyle (primaryButton, "pill");
    primaryButton.onClick = [this] { submit(); };
    secondaryButton.onClick = [this] { goBack(); };
    setStyle (forgotLink, "link");
    forgotLink.getProperties().set ("align", "right");
    forgotLink.onClick = [this] { setMode (forgotPasswordMode); };
    setStyle (switchLink, "link");
    switchLink.onClick = [this] { followSwitchLink(); };

    for (juce::Component* child :
         {(juce::Component*)&emailEditor, (juce::Component*)&passwordEditor, (juce::Component*)&codeEditor,
          (juce::Component*)&primaryButton, (juce::Component*)&secondaryButton})
        addAndMakeVisible (child);
    // The links depend on the mode, so setMode decides on their visibility.
    addChildComponent (forgotLink);
    addChildComponent (switchLink);

    // Tab walks the fields top to bottom, then the buttons, then the links (the forgot link sits
    // above the password field, so position alone would put it first), and stays on the card
    // rather than reaching the page behind it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    int order = 0;
    for (juce::Component* child : {(juce::Component*)&emailEditor, (juce::Component*)&codeEditor,
                                   (juce::Component*)&passwordEditor, (juce::Component*)&primaryButton,
                                   (juce::Component*)&secondaryButton, (juce::Component*)&forgotLink,
                                   (juce::Component*)&switchLink})
        child->setExplicitFocusOrder (++order);
    // A click on a button or link leaves the keyboard in the field the user was typing in.
    for (auto* button : {&primaryButton, &secondaryButton, &forgotLink, &switchLink})
        button->setMouseClickGrabsKeyboardFocus (false);

    // Comes last, since it lays out and labels the controls set up above.
    setMode (signInMode);
}

void SignInPanel::setMode (int newMode)
{
    if (newMode == codeMode && mode != codeMode)
    {
        const auto email = submittedEmail.isNotEmpty() ? submittedEmail : emailEditor.getText();
        codeEmail = email.trim().toLowerCase();
        forReset = mode != createAccountMode;
        pendingPassword = mode == createAccountMode
                              ? (submittedEmail.isNotEmpty() ? submittedPassword : passwordEditor.getText())
                              : juce::String();
    }
    // The password for a new account is held only during the code step.
    if (newMode != codeMode)
        pendingPassword.clear();
    // A repeated switch to the code step, as after sending a new code, keeps the new password
    // already typed. Other switches empty the field, which is why pendingPassword is taken from it
    // first.
    if (!(newMode == codeMode && mode == codeMode))
        passwordEditor.clear();

    mode = newMode;
    codeEditor.clear();

    emailEditor.setVisible (mode != codeMode);
    // Resetting asks for the new password beside the code; for a new account it was chosen a step
    // earlier.
    passwordEditor.setVisible (mode == signInMode || mode == createAccountMode || (mode == codeMode && forReset));
    codeEditor.setVisible (mode == codeMode);
    forgotLink.setVisible (mode == signInMode);
    switchLink.setVisible (mode != forgotPasswordMode);

    passwordEditor.setTextToShowWhenEmpty (mode == signInMode ? juce::String() : atLeastText(), harborMuted);

    switch (mode)
    {
    case signInMode:
        switchLink.setButtonText ("Create an account");
        primaryButton.setButtonText ("Sign in");
        secondaryButton.setButtonText ("Cancel");
        break;
    case createAccountMode:
        switchLink.setButtonText ("I have an account");
        primaryButton.setButtonText ("Create account");
        secondaryButton.setButtonText ("Back");
        break;
    case forgotPasswordMode:
        switchLink.setButtonText ({});
        primaryButton.setButtonText ("Send code");
        secondaryButton.setButtonText ("Back");
        break;
    default:
        switchLink.setButtonText ("Send a new code");
        primaryButton.setButtonText (forReset ? "Save and sign in" : "Verify");
        secondaryButton.setButtonText ("Back");
        break;
    }

    // The panel's own size has not changed, so the layout has to be requested here. It reads the
    // fields' visibility and therefore follows the setVisible calls.
    resized();
    repaint();
    focusFirstField();
}

void SignInPanel::setBusy (bool isBusy)
{
    busy = isBusy;
    // The secondary button stays enabled, so the user can still cancel or go back during a
    // request. Return in a field still reaches submit, which checks busy itself.
    for (auto* control : {&primaryButton, &switchLink, &forgotLink})
        control->setEnabled (!isBusy);
}

void SignInPanel::focusFirstField()
{
    // With an address already filled in, the password is the next thing to type.
    if (mode == codeMode)
        focusField (codeEditor);
    else if (!emailEditor.isEmpty() && passwordEditor.isVisible())
        focusField (passwordEditor);
    else
        focusField (emailEditor);
}

void SignInPanel::focusField (juce::TextEditor& field)
{
    // The target is recorded even when the field is not on screen yet, as in the constructor,
    // where the focus cannot be taken.
    focusTarget = &field;
    if (field.isShowing())
        field.grabKeyboardFocus();
}

void SignInPanel::submit()
{
    // A second request is refused by the controller anyway; taking this one's input here would
    // let it replace what the running request was made with.
    if (busy)
        return;

    // The address is trimmed, but the password is passed on exactly as typed, since spaces may
    // belong to it.
    const auto email = emailEditor.getText().trim();
    const auto password = passwordEditor.getText();

    // The address field is hidden in the code step, where codeEmail is used instead.
    if (mode != codeMode && !looksLikeEmail (email))
    {
        focusField (emailEditor);
        return;
    }

    switch (mode)
    {
    case signInMode:
        if (password.isEmpty())
            focusField (passwordEditor);
        else if (onSignIn)
            onSignIn (email, password);
        return;

    case createAccountMode:
        if (password.length() < minimumPasswordLength)
        {
            focusField (passwordEditor);
            return;
        }
        // Stored before the callback, so that a switch to the code step made from within it
        // already finds these values.
        submittedEmail = email;
        submittedPassword = password;
        if (onSendCode)
            onSendCode (email, CodePurpose::signup);
        return;

    case forgotPasswordMode:
        submittedEmail = email;
        // A password left from an earlier attempt to create an account must not be carried into a
        // reset.
        submittedPassword.clear();
        if (onSendCode)
            onSendCode (email, CodePurpose::reset);
        return;

    default:
        break;
    }

    // "123 456" becomes "123456"; fewer digits, or seven without a space, put the focus back in
    // the field.
    const auto code = codeEditor.getText().removeCharacters (" ");
    if (code.length() != 6)
    {
        focusField (codeEditor);
        return;
    }
    // A reset uses the password typed beside the code, a new account the one remembered from the
    // step before.
    const auto newPassword = forReset ? password : pendingPassword;
    if (newPassword.length() < minimumPasswordLength)
    {
        focusField (passwordEditor);
        return;
    }
    if (onVerify)
        onVerify (codeEmail, code, newPassword);
}

void SignInPanel::goBack()
{
    // Forgotten first, so a later code step cannot pick up the abandoned request's address or
    // password.
    submittedEmail.clear();
    submittedPassword.clear();
    if (mode == signInMode)
        close();
    else if (mode == codeMode)
        setMode (forReset ? forgotPasswordMode : createAccountMode);
    else
        setMode (signInMode);
}

void SignInPanel::followSwitchLink()
{
    if (mode == codeMode)
    {
        // Goes to the address the first code was sent to and for the same purpose. The mode stays
        // as it is.
        if (onSendCode)
            onSendCode (codeEmail, forReset ? CodePurpose::reset : CodePurpose::signup);
    }
    else if (mode == signInMode)
        setMode (createAccountMode);
    else
        setMode (signInMode);
}

void SignInPanel::close()
{
    // Nothing typed as a password outlives the panel's use.
    pendingPassword.clear();
    submittedPassword.clear();
    passwordEditor.clear();
    // Called last, so the panel's members are not used after the owner has been told to close it.
    if (onClose)
        onClose();
}

bool SignInPanel::showsTwoFields() const
{
    // True for signing in, creating an account and the code step of a reset; the other steps show
    // one field. The answer comes from visibility, so it is valid only after setMode has updated
    // that.
    return passwordEditor.isVisible() && (emailEditor.isVisible() || codeEditor.isVisible());
}

juce::String SignInPanel::getTitle() const
{
    switch (mode)
    {
    case signInMode:
        return "Sign in";
    case createAccountMode:
        return "Create an account";
    case forgotPasswordMode:
        return "Forgot password";
    default:
        return forReset ? "Set a new password" : "Check your e-mail";
    }
}

juce::String SignInPanel::firstLabel() const
{
    // Names codeEmail, the address the code belongs to, rather than the content of the hidden
    // field.
    return mode == codeMode ? "Enter the 6-digit code sent to " + codeEmail + "." : juce::String ("E-mail address");
}

juce::String SignInPanel::passwordLabel() const
{
    switch (mode)
    {
    case signInMode:
        return "Password";
    case createAccountMode:
        return "Choose a password";
    default:
        return "New password";
    }
}

juce::String SignInPanel::helpText() const
{
    switch (mode)
    {
    case signInMode:
        return "The same account as on the website.";
    case createAccountMode:
        return "Use the e-mail address of your purchase. We e-mail you a 6-digit code once, to check the address.";
    case forgotPasswordMode:
        return "We e-mail you a 6-digit code to set a new password. Computers signed in with the old one are signed "
               "out.";
    default:
        return "Not there after a minute? Look in the spam folder, or send a new code. A code works for 10 minutes.";
    }
}

void SignInPanel::resized()
{
    const bool two = showsTwoFields();
    const int cardHeight = two ? 380 : 300;
    // In a panel of 900 by 600 a card with two fields is at x = 190, y = 110. The column of 468 px
    // leaves 26 px on either side of the 520.
    card = {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};

    const int fx = card.getX() + 26;
    const int top = card.getY();
    emailLabelArea = {fx, top + 66, columnWidth, 34};
    emailEditor.setBounds (fx, top + 100, columnWidth, 42);
    // Shares its place with the address field, as only one of the two is visible at a time.
    codeEditor.setBounds (fx, top + 100, 200, 42);

    // The area under the fields ends 26 px above the card's bottom in both layouts: 154 + 120 =
    // 274 of 300, or 230 + 124 = 354 of 380.
    int lowerTop = top + 154;
    int lowerHeight = cardHeight - 180;
    if (two)
    {
        passwordLabelArea = {fx, top + 142, columnWidth, 34};
        // Shares the line of the password label and ends at the column's right edge: 308 + 160 =
        // 468.
        forgotLink.setBounds (fx + 308, top + 158, 160, 18);
        passwordEditor.setBounds (fx, top + 176, columnWidth, 42);
        lowerTop = top + 230;
        lowerHeight = cardHeight - 256;
    }
    else
    {
        passwordLabelArea = {};
        passwordEditor.setBounds ({});
    }

    helpArea = {fx, lowerTop, columnWidth, juce::jmin (54, lowerHeight)};

    // The help text takes its 54 px first and the buttons get up to 36 of what is left. With two
    // fields that leaves 70, so they are 36 high and start 318 px below the card's top.
    const int buttonHeight = juce::jmin (36, lowerHeight - helpArea.getHeight());
    const int buttonTop = lowerTop + lowerHeight - buttonHeight;
    const int primaryWidth = mode == codeMode ? 150 : 140;
    primaryButton.setBounds (fx + columnWidth - primaryWidth, buttonTop, primaryWidth, buttonHeight);
    secondaryButton.setBounds (primaryButton.getX() - 10 - 84, buttonTop, 84, buttonHeight);
    switchLink.setBounds (fx, buttonTop, 200, juce::jmin (18, buttonHeight));
}

void SignInPanel::paint (juce::Graphics& g)
{
    // Covers the whole panel with a translucent layer, so the page behind shows through darkened.
    g.fillAll (harborBlack.withAlpha ((juce::uint8)89));

    const auto c = card.toFloat();
    g.setColour (harborBlack.withAlpha ((juce::uint8)31));
    // The shadow extends 2 px beyond the card at the sides and 6 px below it.
    g.fillRoundedRectangle (c.getX() - 2.0f, c.getY() + 2.0f, c.getWidth() + 4.0f, c.getHeight() + 4.0f, 12.0f);
    g.setColour (harborWhite);
    g.fillRoundedRectangle (c, 10.0f);

    g.setColour (harborInk);
    g.setFont (qm::getUiFont (26.0f, 1));
    g.drawText (getTitle(), card.getX() + 26, card.getY() + 20, juce::jmax (0, card.getWidth() - 52), 30,
                juce::Justification::centredLeft, true);

    g.setColour (harborIcon);
    g.setFont (defaultFont (13.5f));
    // The sentence with the address can be long, so it may take two lines; the plain label needs
    // one.
    if (mode == codeMode)
        g.drawFittedText (firstLabel(), emailLabelArea, juce::Justification::bottomLeft, 2, 1.0f);
    else
        g.drawText (firstLabel(), emailLabelArea, juce::Justification::bottomLeft, true);
    if (passwordEditor.isVisible())
        g.drawText (passwordLabel(), passwordLabelArea, juce::Justification::bottomLeft, true);

    g.setColour (harborMuted.darker (0.3f));
    g.setFont (defaultFont (12.5f));
    // Wrapped at full width rather than squeezed onto fewer lines.
    g.drawFittedText (helpText(), helpArea, juce::Justification::topLeft, 3, 1.0f);
}

void SignInPanel::mouseDown (const juce::MouseEvent& e)
{
    // A click on an empty part of the card does nothing; one on the darkened area around it counts
    // as cancelling, even while a request runs.
    if (!card.contains (e.getPosition()))
        close();
}
} // namespace qmh
