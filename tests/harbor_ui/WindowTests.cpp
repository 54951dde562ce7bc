/*
 * Shows the sign-in panel, or a single icon button, in a real desktop window and checks where the
 * keyboard focus goes and how it is drawn. Each test waits for the window's native peer and then
 * for the focus before it relies on either, because both depend on the window system. The panel
 * tests then feed keys and clicks into the peer, so they take the same path through focus and Tab
 * handling as real input, and read back the focused component, the recorded callbacks or the drawn
 * pixels. Without the display variable the tests are skipped.
 */
#include "UiTestSupport.h"
#include "companion/app/ui/SignInPanel.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace qmh;
using namespace qmh::test;
using qm::test::pumpMessagesUntil;

// What needs a real window and keyboard focus; run inside scripts/with-display.sh.
namespace
{
// Shows a component it does not own. The component must outlive the window, so the tests declare
// it first and the window is destroyed before it.
class Window : public juce::DocumentWindow
{
public:
    explicit Window (juce::Component& content)
        : juce::DocumentWindow ("QM Harbor test", harborWindow, 0)
    {
        setUsingNativeTitleBar (true);
        // The flag makes the window take the content's size, so the content must be sized before
        // it is passed in.
        setContentNonOwned (&content, true);
        setVisible (true);
        toFront (true);
    }
};

struct WindowFixture : ::testing::Test
{
    void SetUp() override
    {
        // An unset and an empty variable both count as no display. The skip here also keeps the
        // test body from running.
        if (juce::SystemStats::getEnvironmentVariable ("QM_WITH_DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display: run inside scripts/with-display.sh";
    }
};

// The window manager hands the window the focus in its own time; until it has, a focus request
// is dropped, so the request is repeated while waiting.
bool focusGoesTo (juce::Component& c, const std::function<void()>& request)
{
    // Zero makes the first poll send a request at once; after that they are at least 100 ms apart,
    // which gives the window manager time to answer one before the next.
    double nextRequest = 0;
    return pumpMessagesUntil (
        [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // The argument counts a focused child as well, so this also works for a component that
            // hands the focus to something inside it.
            if (!c.hasKeyboardFocus (true) && now >= nextRequest)
            {
                request();
                nextRequest = now + 100;
            }
            return c.hasKeyboardFocus (true);
        },
        10000);
}
} // namespace

TEST_F (WindowFixture, AFocusedFieldHasTheAmberOutline)
{
    HarborLook look;
    SignInPanel panel ("ann@example.com");
    panel.setLookAndFeel (&look);
    panel.setSize (1120, 740);
    Window window (panel);
    // Drawing and focus need the native peer, so the test stops here if it does not appear.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOnDesktop() && window.getPeer() != nullptr; }));

    // The window is raised with every request, since a field can hold the keyboard only while its
    // window is active. The address is prefilled, so the first field is the password.
    ASSERT_TRUE (focusGoesTo (panel.getPasswordEditor(),
                              [&]
                              {
                                  window.toFront (true);
                                  panel.focusFirstField();
                              }));

    // Draws just the outline into a clear image, so text, caret and background cannot disturb the
    // sample. The pixel in the middle of the top row lies on the outline, away from its corners.
    // The look takes the colour from the editor's focus at the moment of the call.
    const auto drawOutline = [&look] (juce::TextEditor& editor)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        look.drawTextEditorOutline (g, editor.getWidth(), editor.getHeight(), editor);
        return image.getPixelAt (editor.getWidth() / 2, 0);
    };
    EXPECT_TRUE (sameColour (drawOutline (panel.getPasswordEditor()), harborAmberInk));
    EXPECT_TRUE (sameColour (drawOutline (panel.getEmailEditor()), fieldOutline()));

    // A rejected address moves the focus, and the outline with it.
    panel.getEmailEditor().setText ("ann@example", false);
    // Submit itself is the request here. It may be repeated while waiting, because a refused
    // submit reports nothing and only asks for the focus again.
    ASSERT_TRUE (focusGoesTo (panel.getEmailEditor(), [&] { panel.submit(); }));
    EXPECT_TRUE (sameColour (drawOutline (panel.getEmailEditor()), harborAmberInk));
    EXPECT_TRUE (sameColour (drawOutline (panel.getPasswordEditor()), fieldOutline()));

    panel.setLookAndFeel (nullptr);
}

namespace
{
// The panel over a page with a field of its own, as in the main window: the keyboard must stay on
// the card.
struct PanelOverPage : juce::Component
{
    PanelOverPage()
        : panel ("")
    {
        // Set on the parent, so the page's field and the panel inherit the look.
        setLookAndFeel (&look);
        // Added before the panel, so the panel lies in front and covers it. If Tab ever left the
        // card, this field would be there to take the focus, and the tests would see it.
        addAndMakeVisible (pageField);
        addAndMakeVisible (panel);
        // Triggers resized, which places both children; the window later takes its size from this.
        setSize (1120, 740);
        panel.onSignIn = [this] (juce::String e, juce::String p) { calls.add ("signIn " + e + " " + p); };
        panel.onSendCode = [this] (juce::String e, CodePurpose) { calls.add ("sendCode " + e); };
        panel.onClose = [this] { calls.add ("close"); };
    }
    // The look is a member and is destroyed before the base component, which would otherwise still
    // refer to it.
    ~PanelOverPage() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        pageField.setBounds (240, 90, 300, 32);
        panel.setBounds (getLocalBounds());
    }

    HarborLook look;
    juce::TextEditor pageField;
    SignInPanel panel;
    juce::StringArray calls;
};

struct PanelWindowFixture : WindowFixture
{
    // Leaves each test with a shown window and the keyboard in the empty address field, which is
    // where typed keys and counted Tabs start.
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A skip in the base set-up returns from that function alone, so it has to be asked for
        // here, or a window would be opened without a display.
        if (IsSkipped())
            return;
        window = std::make_unique<Window> (content);
        // The key and mouse helpers use the peer without checking it, so it must exist before a
        // test body runs.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->getPeer() != nullptr; }));
        ASSERT_TRUE (focusGoesTo (content.panel.getEmailEditor(),
                                  [&]
                                  {
                                      window->toFront (true);
                                      content.panel.focusFirstField();
                                  }));
    }

    // Keys go in where the system delivers them: to the window's peer, which hands them to the
    // focused component and moves the focus on a Tab nobody took.
    void press (const juce::KeyPress& key) { window->getPeer()->handleKeyPress (key); }
    void tab (bool backwards = false)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey, backwards ? juce::ModifierKeys::shiftModifier : 0, 0));
    }
    // The character is passed both as key code and as text; the text is what an editor inserts. It
    // goes to whatever has the focus at that moment.
    void typeKeys (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress ((int)c, 0, c));
    }

    void click (juce::Component& target)
    {
        auto* peer = window->getPeer();
        // The peer expects positions relative to the window, so the target's centre is converted
        // from its own coordinates.
        const auto at = window->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource::InputSourceType;
        // A click is three events in this order: the pointer arrives, the left button goes down,
        // and it comes up again. The rising times keep them in sequence. The button's handler has
        // run by the time this returns.
        peer->handleMouseEvent (Source::mouse, at, {}, 0.0f, 0.0f, time);
        peer->handleMouseEvent (Source::mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, time + 10);
        peer->handleMouseEvent (Source::mouse, at, {}, 0.0f, 0.0f, time + 20);
    }

    juce::Component* focused() const { return juce::Component::getCurrentlyFocusedComponent(); }

    // Comparing names instead of pointers makes a failed check say which control had the focus. No
    // focus reads "nothing"; a component not in the table reads "something else".
    juce::String nameOf (const juce::Component* c)
    {
        auto& p = content.panel;
        const std::pair<const juce::Component*, const char*> names[] = {
            {&p.getEmailEditor(), "e-mail"},     {&p.getPasswordEditor(), "password"},  {&p.getCodeEditor(), "code"},
            {&p.getPrimaryButton(), "primary"},  {&p.getSecondaryButton(), "secondary"}, {&p.getForgotLink(), "forgot"},
            {&p.getSwitchLink(), "switch link"}, {&content.pageField, "the page's field"}, {nullptr, "nothing"}};
        for (auto& [component, name] : names)
            if (component == c)
                return name;
        return "something else";
    }

    // Declared before the window, so it is destroyed after it: the window shows this component
    // without owning it.
    PanelOverPage content;
    std::unique_ptr<Window> window;
};

// Pixels of the focus colour in a component's picture.
int amberPixels (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    int count = 0;
    // The colour is compared with the alpha forced to full, so a partly transparent edge pixel can
    // still match, but pixels with an alpha of 128 or less are left out. The tolerance of 24 for
    // each channel allows for blended edges.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (sameColour (image.getPixelAt (x, y).withAlpha ((juce::uint8)255), harborAmberInk, 24)
                && image.getPixelAt (x, y).getAlpha() > 128)
                ++count;
    return count;
}
} // namespace

TEST_F (PanelWindowFixture, TabWalksTheFieldsTopToBottomThenTheButtonsAndLinksAndStaysOnTheCard)
{
    auto& p = content.panel;
    struct Row
    {
        const char* name;
        std::function<void()> enter;
        std::vector<juce::Component*> order;
    };
    // The rows run in order and build on each other: "new password" enters the code step from the
    // forgot-password mode the row before left behind, which is why it has a password field. The
    // last row goes through account creation first and so has none. The primary button comes
    // before the secondary one, although it stands to its right.
    const std::vector<Row> rows = {
        {"sign in", [&] { p.setMode (SignInPanel::signInMode); },
         {&p.getEmailEditor(), &p.getPasswordEditor(), &p.getPrimaryButton(), &p.getSecondaryButton(), &p.getForgotLink(),
          &p.getSwitchLink()}},
        {"create an account", [&] { p.setMode (SignInPanel::createAccountMode); },
         {&p.getEmailEditor(), &p.getPasswordEditor(), &p.getPrimaryButton(), &p.getSecondaryButton(), &p.getSwitchLink()}},
        {"forgot password", [&] { p.setMode (SignInPanel::forgotPasswordMode); },
         {&p.getEmailEditor(), &p.getPrimaryButton(), &p.getSecondaryButton()}},
        {"new password", [&] { p.setMode (SignInPanel::codeMode); },
         {&p.getCodeEditor(), &p.getPasswordEditor(), &p.getPrimaryButton(), &p.getSecondaryButton(), &p.getSwitchLink()}},
        {"new account's code",
         [&]
         {
             p.setMode (SignInPanel::createAccountMode);
             p.setMode (SignInPanel::codeMode);
         },
         {&p.getCodeEditor(), &p.getPrimaryButton(), &p.getSecondaryButton(), &p.getSwitchLink()}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // With an address present, sign-in would start on the password instead of the first field
        // of the row.
        p.getEmailEditor().clear();
        row.enter();
        // Checked without waiting, so the change of mode must have moved the focus by the time it
        // returns. The Tab count below starts from here.
        ASSERT_EQ (nameOf (focused()), nameOf (row.order.front()));
        // One Tab more than there are steps between the controls, so the last one must wrap: with
        // three controls, Tab 3 expects index 3 % 3 = 0, the first field again.
        for (size_t i = 1; i <= row.order.size(); ++i)
        {
            tab();
            EXPECT_EQ (nameOf (focused()), nameOf (row.order[i % row.order.size()])) << "Tab " << i;
        }
        // The wrap has left the focus on the first field, so one step back has to reach the last
        // control and not the page behind.
        tab (true);
        EXPECT_EQ (nameOf (focused()), nameOf (row.order.back())) << "Shift+Tab from the first field";
        EXPECT_FALSE (content.pageField.hasKeyboardFocus (true));
    }
}

TEST_F (PanelWindowFixture, APasswordTypedAfterTabFromTheAddressSignsInOnReturn)
{
    typeKeys ("ann@example.com");
    tab();
    // The keys follow the focus, so the two texts below show that Tab moved it, and that the blank
    // arrived as part of the password.
    typeKeys ("open sesame");
    EXPECT_EQ (content.panel.getEmailEditor().getText(), "ann@example.com");
    EXPECT_EQ (content.panel.getPasswordEditor().getText(), "open sesame");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    // A field hands its Return on through a posted message.
    pumpMessagesUntil ([&] { return ! content.calls.isEmpty(); }, 2000);
    // The list is joined into one string, so a second callback from the same Return would show up
    // as well.
    EXPECT_EQ (content.calls.joinIntoString ("; "), "signIn ann@example.com open sesame");
    EXPECT_EQ (content.panel.getMode(), (int)SignInPanel::signInMode);
}

TEST_F (PanelWindowFixture, ClickingAButtonOrLinkLeavesTheKeyboardInTheField)
{
    auto& p = content.panel;
    p.getEmailEditor().setText ("ann@example.com", false);
    // The address is filled in, so this chooses the password field.
    p.focusFirstField();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.getPasswordEditor().hasKeyboardFocus (true); }));
    typeKeys ("wrong");
    click (p.getPrimaryButton());
    EXPECT_EQ (content.calls.joinIntoString ("; "), "signIn ann@example.com wrong");
    // The sign-in failed: the user types on without reaching for the mouse.
    EXPECT_EQ (nameOf (focused()), "password");

    click (p.getSwitchLink());
    EXPECT_EQ (p.getMode(), (int)SignInPanel::createAccountMode);
    // The new mode has the same two fields and the address is still filled in, so typing goes on
    // in the password.
    EXPECT_EQ (nameOf (focused()), "password");
}

TEST_F (PanelWindowFixture, AFocusedButtonOrLinkShowsTheFocusMark)
{
    auto& p = content.panel;
    for (juce::Component* control :
         std::initializer_list<juce::Component*> {&p.getPrimaryButton(), &p.getSecondaryButton(), &p.getForgotLink(),
                                                  &p.getSwitchLink()})
    {
        SCOPED_TRACE (nameOf (control));
        // The focus is still on the address field or on the control before, so this picture shows
        // the control unfocused.
        EXPECT_EQ (amberPixels (*control), 0) << "no mark without the focus";
        // Sign-in mode has six stops, so six Tabs go once round the card; the limit ends the loop
        // if a control cannot be reached.
        for (int i = 0; i < 6 && focused() != control; ++i)
            tab();
        ASSERT_EQ (nameOf (focused()), nameOf (control));
        EXPECT_GT (amberPixels (*control), 20);
    }
}

TEST_F (WindowFixture, AFocusedIconButtonShowsTheFocusMark)
{
    HarborLook look;
    IconButton button ("Settings");
    button.painter = drawGearIcon;
    button.setLookAndFeel (&look);
    button.setSize (36, 36);
    Window window (button);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.getPeer() != nullptr; }));
    // Taken before the focus is asked for, so that the count below is due to the focus and not to
    // the icon's own colours.
    EXPECT_EQ (amberPixels (button), 0);
    ASSERT_TRUE (focusGoesTo (button,
                              [&]
                              {
                                  window.toFront (true);
                                  // The button is the window's whole content, with no panel to
                                  // choose a field, so it asks for the keyboard itself.
                                  button.grabKeyboardFocus();
                              }));
    EXPECT_GT (amberPixels (button), 20);
    button.setLookAndFeel (nullptr);
}
