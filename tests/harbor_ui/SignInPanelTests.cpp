/*
 * Drives a sign-in panel without a window: a test sets a mode, writes text into the editors, calls
 * submit or a control's handler, and compares the result with what was expected. The panel reports
 * through callbacks, which the fixture turns into lines of text in one shared list, so a single
 * comparison shows both what was called and that nothing else was. The tests play the controller,
 * since a request alone does not move the panel on: they call setMode when a code counts as sent,
 * and setBusy around a running request. Without a window there is no keyboard focus, so focus is
 * read as the panel's chosen target.
 */
#include "UiTestSupport.h"
#include "companion/app/ui/SignInPanel.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;

namespace
{
// Records every callback as one line of text.
struct PanelFixture : ::testing::Test
{
    // The default argument lets the test framework build the fixture with no address, so these
    // tests start in sign-in mode with an empty address field.
    explicit PanelFixture (const juce::String& email = {})
        : panel (email)
    {
        // The card is centred, so the rectangles and mouse points used below hold for this size
        // alone: (1120 - 520) / 2 gives x 300, and (740 - 380) / 2 gives y 180.
        panel.setSize (1120, 740);
        panel.onSignIn = [this] (juce::String e, juce::String p) { calls.add ("signIn " + e + " " + p); };
        panel.onSendCode = [this] (juce::String e, CodePurpose purpose)
        { calls.add (juce::String ("sendCode ") + e + (purpose == CodePurpose::signup ? " signup" : " reset")); };
        panel.onVerify = [this] (juce::String e, juce::String code, juce::String p)
        { calls.add ("verify " + e + " " + code + " " + p); };
        panel.onClose = [this] { calls.add ("close"); };
    }

    // The text is replaced, not typed, so it bypasses the editor's input restrictions; the flag
    // asks for the change notification that typing would send.
    void type (juce::TextEditor& field, const juce::String& text) { field.setText (text, true); }

    /** Takes the panel from its current mode to the code step as the controller does. */
    void toCodeStep (int fromMode, const juce::String& email, const juce::String& password = {})
    {
        // The mode has to be set before the fields are filled, because a change of mode empties
        // the password editor. The second setMode then takes the address and password over into
        // the code step, without any submit.
        panel.setMode (fromMode);
        type (panel.getEmailEditor(), email);
        type (panel.getPasswordEditor(), password);
        panel.setMode (SignInPanel::codeMode);
    }

    SignInPanel panel;
    juce::StringArray calls;
};
} // namespace

// Each row is one submit. The address is checked before the password, so a row with both empty
// asks for the address.
TEST_F (PanelFixture, SubmitChecksTheFieldsOfEachMode)
{
    // The address is trimmed but keeps its case, and it needs a dot after the @: "a@.b" passes,
    // while "a.b@c" is refused although it has both signs. Signing in takes any non-empty
    // password; a new account needs eight characters. The non-ASCII row holds seven two-byte
    // characters, so it is refused by a count of characters where a count of its 14 bytes would
    // pass it.
    const struct
    {
        int mode;
        const char* email;
        const char* password;
        const char* call;  // empty: refused
        const char* focus; // the field focused on refusal
    } cases[] = {
        {0, " A@B.com ", "pw", "signIn A@B.com pw", ""},
        {0, "a@b", "pw", "", "email"},
        {0, "ab.com", "pw", "", "email"},
        {0, "a@.b", "pw", "signIn a@.b pw", ""},
        {0, "a.b@c", "pw", "", "email"},
        {0, "a@b.com", "", "", "password"},
        {0, "", "", "", "email"},
        {1, "a@b.com", "1234567", "", "password"},
        {1, "a@b.com", "12345678", "sendCode a@b.com signup", ""},
        {1, "a@b.com", juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), "",
         "password"},
        {2, " x@y.org", "", "sendCode x@y.org reset", ""},
        {2, "x@y", "", "", "email"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " \"" + c.email + "\" \"" + c.password + "\"");
        panel.setMode (c.mode);
        type (panel.getEmailEditor(), juce::CharPointer_UTF8 (c.email));
        type (panel.getPasswordEditor(), juce::CharPointer_UTF8 (c.password));
        // Cleared right before submit, so the comparison covers this row's submit and nothing left
        // from the row before.
        calls.clear();
        panel.submit();

        const juce::String expected (c.call);
        EXPECT_EQ (calls, expected.isEmpty() ? juce::StringArray() : juce::StringArray (expected));
        // Accepted or refused, submit leaves the mode alone; moving on is up to whoever handles
        // the callback.
        EXPECT_EQ (panel.getMode(), c.mode);
        // An accepted row has no focus entry, and its focus target is not checked.
        const juce::String focus (c.focus);
        if (focus == "email")
        {
            EXPECT_EQ (panel.getFocusTarget(), &panel.getEmailEditor());
        }
        else if (focus == "password")
        {
            EXPECT_EQ (panel.getFocusTarget(), &panel.getPasswordEditor());
        }
    }
}

TEST_F (PanelFixture, TheCodeStepTakesSixDigitsWithBlanksRemoved)
{
    // Blanks are removed before the digits are counted: "123 456" becomes six digits and passes,
    // while " 12 34 5" is eight characters long but leaves five digits and is refused.
    const struct
    {
        const char* code;
        bool accepted;
    } cases[] = {{"123 456", true}, {"123456", true}, {"12345", false}, {"1234567", false}, {" 12 34 5", false}};

    // The mixed case and outer blanks are there on purpose: the code step holds the address
    // trimmed and in lower case, as the verify line below shows.
    toCodeStep (SignInPanel::forgotPasswordMode, " Ann@Example.COM ");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        panel.getCodeEditor().setText (c.code, true);
        // A password long enough for the step, so that the code alone decides whether a row is
        // accepted.
        type (panel.getPasswordEditor(), "new-secret");
        calls.clear();
        panel.submit();
        if (c.accepted)
        {
            EXPECT_EQ (calls, juce::StringArray ("verify ann@example.com 123456 new-secret"));
        }
        else
        {
            EXPECT_TRUE (calls.isEmpty());
            EXPECT_EQ (panel.getFocusTarget(), &panel.getCodeEditor());
        }
    }

    // With a valid code the password is checked next: "short" has five characters, under the eight
    // a new password needs, so nothing is sent and the focus goes to the password.
    panel.getCodeEditor().setText ("123456", true);
    type (panel.getPasswordEditor(), "short");
    calls.clear();
    panel.submit();
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_EQ (panel.getFocusTarget(), &panel.getPasswordEditor());
}

TEST_F (PanelFixture, TheCodeFieldAdmitsOnlyDigitsAndBlanksUpToSeven)
{
    toCodeStep (SignInPanel::forgotPasswordMode, "a@b.com");
    auto& code = panel.getCodeEditor();
    // Inserting at the caret runs the input restrictions, which setText does not. The letters go
    // first, leaving "12 34567" with eight characters, and the cut to seven gives "12 3456".
    // Cutting first would have left "12 34". Seven leaves room for six digits and one blank.
    code.insertTextAtCaret ("ab12 34567");
    EXPECT_EQ (code.getText(), "12 3456");
}

TEST_F (PanelFixture, ModesSetTitlesFieldsAndButtons)
{
    // The starting mode matters for the code step, which looks different depending on where it was
    // entered: after creating an account it asks for the code alone, after a forgotten password
    // also for a new password. The card is 380 high with two fields and 300 with one, centred both
    // times.
    const struct
    {
        int from, to;
        const char* title;
        bool email, password, code, forgot, switchShown;
        const char* switchText;
        const char* primary;
        int primaryWidth;
        const char* secondary;
        const char* placeholder;
        juce::Rectangle<int> card;
    } cases[] = {
        {0,
         0,
         "Sign in",
         true,
         true,
         false,
         true,
         true,
         "Create an account",
         "Sign in",
         140,
         "Cancel",
         "",
         {300, 180, 520, 380}},
        {0,
         1,
         "Create an account",
         true,
         true,
         false,
         false,
         true,
         "I have an account",
         "Create account",
         140,
         "Back",
         "At least 8 characters",
         {300, 180, 520, 380}},
        {0,
         2,
         "Forgot password",
         true,
         false,
         false,
         false,
         false,
         "",
         "Send code",
         140,
         "Back",
         "At least 8 characters",
         {300, 220, 520, 300}},
        {1,
         3,
         "Check your e-mail",
         false,
         false,
         true,
         false,
         true,
         "Send a new code",
         "Verify",
         150,
         "Back",
         "At least 8 characters",
         {300, 220, 520, 300}},
        {2,
         3,
         "Set a new password",
         false,
         true,
         true,
         false,
         true,
         "Send a new code",
         "Save and sign in",
         150,
         "Back",
         "At least 8 characters",
         {300, 180, 520, 380}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        panel.setMode (c.from);
        // Gives the change of mode something to clear. The first row goes from mode 0 to mode 0,
        // so setting the same mode again clears the password too.
        type (panel.getPasswordEditor(), "password1");
        panel.setMode (c.to);

        EXPECT_EQ (panel.getTitle(), c.title);
        EXPECT_EQ (panel.getEmailEditor().isVisible(), c.email);
        EXPECT_EQ (panel.getPasswordEditor().isVisible(), c.password);
        EXPECT_EQ (panel.getCodeEditor().isVisible(), c.code);
        EXPECT_EQ (panel.getForgotLink().isVisible(), c.forgot);
        EXPECT_EQ (panel.getSwitchLink().isVisible(), c.switchShown);
        // A hidden link's text is left unchecked.
        if (c.switchShown)
        {
            EXPECT_EQ (panel.getSwitchLink().getButtonText(), c.switchText);
        }
        EXPECT_EQ (panel.getPrimaryButton().getButtonText(), c.primary);
        EXPECT_EQ (panel.getPrimaryButton().getWidth(), c.primaryWidth);
        // The buttons are laid out from the right: 300 + 26 + 468 puts the primary button's right
        // edge at 794, 26 inside the card's edge at 820. At a width of 140 it starts at 654, and
        // the secondary button ends at 644.
        EXPECT_EQ (panel.getPrimaryButton().getRight(), c.card.getX() + 26 + 468);
        EXPECT_EQ (panel.getSecondaryButton().getButtonText(), c.secondary);
        EXPECT_EQ (panel.getSecondaryButton().getRight(), panel.getPrimaryButton().getX() - 10);
        EXPECT_EQ (panel.getPasswordEditor().getTextToShowWhenEmpty(), c.placeholder);
        EXPECT_EQ (panel.getCard(), c.card);
        EXPECT_TRUE (panel.getPasswordEditor().isEmpty()); // cleared on every change of mode
    }
}

TEST_F (PanelFixture, LinksAndBackMoveBetweenModes)
{
    // Calls the handler directly, so its effect is complete on return with no mouse or message
    // loop. The control must have a handler: an empty std::function would throw.
    const auto click = [] (juce::Button& b) { b.onClick(); };
    // The secondary button steps back to sign-in from the other two modes; in sign-in itself there
    // is nothing to go back to, so it asks to close and the mode stays 0.
    const struct
    {
        int from;
        const char* control;
        int to;
        const char* call;
    } cases[] = {
        {0, "switch", 1, ""}, {1, "switch", 0, ""}, {0, "forgot", 2, ""},
        {2, "back", 0, ""},   {1, "back", 0, ""},   {0, "back", 0, "close"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " " + c.control);
        panel.setMode (c.from);
        calls.clear();
        const juce::String control (c.control);
        // Any name other than "switch" and "forgot" picks the secondary button.
        click (control == "switch"   ? panel.getSwitchLink()
               : control == "forgot" ? panel.getForgotLink()
                                     : panel.getSecondaryButton());
        EXPECT_EQ (panel.getMode(), c.to);
        const juce::String call (c.call);
        EXPECT_EQ (calls, call.isEmpty() ? juce::StringArray() : juce::StringArray (call));
    }

    // Back from the code step returns to where the code was asked for.
    toCodeStep (SignInPanel::createAccountMode, "a@b.com", "password1");
    click (panel.getSecondaryButton());
    EXPECT_EQ (panel.getMode(), SignInPanel::createAccountMode);
    toCodeStep (SignInPanel::forgotPasswordMode, "a@b.com");
    // A half-entered code must not survive Back, or it would still be there when the step is
    // entered again.
    panel.getCodeEditor().setText ("123", true);
    click (panel.getSecondaryButton());
    EXPECT_EQ (panel.getMode(), SignInPanel::forgotPasswordMode);
    EXPECT_TRUE (panel.getCodeEditor().isEmpty());
}

TEST_F (PanelFixture, ANewAccountsCodeStepUsesThePasswordChosenBefore)
{
    panel.setMode (SignInPanel::createAccountMode);
    type (panel.getEmailEditor(), " New@Example.com");
    type (panel.getPasswordEditor(), "chosen-pw");
    panel.submit();
    // The request carries the address trimmed but in the case it was typed; the code step below
    // holds it in lower case, and a resend uses that form.
    EXPECT_EQ (calls, juce::StringArray ("sendCode New@Example.com signup"));

    panel.setMode (SignInPanel::codeMode);
    EXPECT_FALSE (panel.isForReset());
    EXPECT_FALSE (panel.getPasswordEditor().isVisible());
    EXPECT_EQ (panel.getCodeEmail(), "new@example.com");

    // "Send a new code" asks again for the same address; the code step stays, only the code clears.
    calls.clear();
    panel.getSwitchLink().onClick();
    EXPECT_EQ (calls, juce::StringArray ("sendCode new@example.com signup"));
    panel.getCodeEditor().setText ("654321", true);
    // Entering the code step again, as after a resend, must not read the address and password from
    // the editors afresh: the password editor is empty by now. The verify line below shows that
    // both were kept.
    panel.setMode (SignInPanel::codeMode);
    EXPECT_TRUE (panel.getCodeEditor().isEmpty());

    panel.getCodeEditor().setText ("654 321", true);
    calls.clear();
    panel.submit();
    EXPECT_EQ (calls, juce::StringArray ("verify new@example.com 654321 chosen-pw"));
}

TEST_F (PanelFixture, AnEditWhileBusyChangesNeitherTheAddressNorThePasswordOfTheCodeStep)
{
    panel.setMode (SignInPanel::createAccountMode);
    type (panel.getEmailEditor(), "first@example.com");
    type (panel.getPasswordEditor(), "first-password");
    panel.submit();
    // The order follows a real request: submit reports it, then the panel is set busy until the
    // answer comes.
    panel.setBusy (true);

    // The request runs; the user edits both fields and presses Return again.
    type (panel.getEmailEditor(), "other@example.com");
    type (panel.getPasswordEditor(), "other-password");
    panel.submit();
    // Still one line: the second submit did nothing while busy. Without that, a second code would
    // go out to the other address.
    EXPECT_EQ (calls, juce::StringArray ("sendCode first@example.com signup"));
    EXPECT_FALSE (panel.getPrimaryButton().isEnabled());
    EXPECT_FALSE (panel.getSwitchLink().isEnabled());
    EXPECT_FALSE (panel.getForgotLink().isEnabled());
    // Back stays usable so that the user can leave while a request is running.
    EXPECT_TRUE (panel.getSecondaryButton().isEnabled());

    panel.setBusy (false);
    panel.setMode (SignInPanel::codeMode); // the code was sent
    // The values submitted with the request count, not the ones in the editors now; otherwise a
    // code sent to the first address would be checked against the second.
    EXPECT_EQ (panel.getCodeEmail(), "first@example.com");
    panel.getCodeEditor().setText ("111111", true);
    calls.clear();
    panel.submit();
    EXPECT_EQ (calls, juce::StringArray ("verify first@example.com 111111 first-password"));
}

TEST_F (PanelFixture, ThePendingPasswordIsDroppedOnBackAndOnClose)
{
    toCodeStep (SignInPanel::createAccountMode, "a@b.com", "password1");
    EXPECT_TRUE (panel.holdsPendingPassword());
    panel.getSecondaryButton().onClick();
    EXPECT_FALSE (panel.holdsPendingPassword());

    toCodeStep (SignInPanel::createAccountMode, "a@b.com", "password1");
    EXPECT_TRUE (panel.holdsPendingPassword());
    // Escape in a field closes the panel from any step, here straight from the code step.
    panel.getCodeEditor().onEscapeKey();
    EXPECT_FALSE (panel.holdsPendingPassword());
    // One line, from Escape: Back out of the code step goes to the previous mode and reports no
    // close.
    EXPECT_EQ (calls, juce::StringArray ("close"));

    // Back to mode 1 and forward again from the same input gives no stale password.
    panel.setMode (SignInPanel::signInMode);
    type (panel.getPasswordEditor(), "typed");
    // The point lies left of and above the card, so this click closes the panel, and closing also
    // empties a password that was typed but not submitted.
    panel.mouseDown (mouseAt (panel, {10, 10}));
    EXPECT_TRUE (panel.getPasswordEditor().isEmpty());
}

TEST_F (PanelFixture, ClicksOutsideTheCardCloseThePanel)
{
    panel.mouseDown (mouseAt (panel, {400, 300})); // on the card
    EXPECT_TRUE (calls.isEmpty());
    // The edges of the sign-in card at {300, 180, 520, 380}: x 299 is the last column left of it,
    // and y 560 = 180 + 380 is the first row below it, since a rectangle's bottom edge is
    // exclusive.
    panel.mouseDown (mouseAt (panel, {299, 300}));
    panel.mouseDown (mouseAt (panel, {400, 560}));
    EXPECT_EQ (calls, juce::StringArray ({"close", "close"}));
}

TEST (SignInPanelFocus, TheFirstFieldDependsOnThePrefilledAddress)
{
    // With an address given, the password is what is left to type, so the focus starts there; with
    // an empty one it starts on the address.
    SignInPanel prefilled ("ann@example.com"), empty ("");
    EXPECT_EQ (prefilled.getFocusTarget(), &prefilled.getPasswordEditor());
    EXPECT_EQ (empty.getFocusTarget(), &empty.getEmailEditor());
    EXPECT_EQ (prefilled.getEmailEditor().getText(), "ann@example.com");
    // The prefilled text is inserted before the panel has a parent: it must not take the
    // default look's light text colour.
    EXPECT_EQ (prefilled.getEmailEditor().findColour (juce::TextEditor::textColourId), harborInk);

    prefilled.setMode (SignInPanel::forgotPasswordMode);
    EXPECT_EQ (prefilled.getFocusTarget(), &prefilled.getEmailEditor()); // no password field
    prefilled.setMode (SignInPanel::codeMode);
    EXPECT_EQ (prefilled.getFocusTarget(), &prefilled.getCodeEditor());

    SignInPanel unwired ("");
    unwired.submit(); // callbacks unset: nothing to call
    // In sign-in mode this button leads to the close callback. Calling an empty std::function
    // throws, so the panel has to test it first.
    unwired.getSecondaryButton().onClick();
}

TEST (SignInPanelFields, RestrictionsAndPasswordBullets)
{
    SignInPanel panel ("");
    auto& email = panel.getEmailEditor();
    // Inserted at the caret so that the length limit applies: 130 characters are cut to 120 here,
    // and 210 to 200 for the password.
    email.insertTextAtCaret (juce::String::repeatedString ("x", 130));
    EXPECT_EQ (email.getText().length(), 120);
    auto& password = panel.getPasswordEditor();
    password.insertTextAtCaret (juce::String::repeatedString ("p", 210));
    EXPECT_EQ (password.getText().length(), 200);
    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar)0x2022);
}
