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
class Window : public juce::DocumentWindow
{
public:
    explicit Window (juce::Component& content)
        : juce::DocumentWindow ("QM Harbor test", harborWindow, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setVisible (true);
        toFront (true);
    }
};

struct WindowFixture : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("QM_WITH_DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display: run inside scripts/with-display.sh";
    }
};

// The window manager hands the window the focus in its own time; until it has, a focus request
// is dropped, so the request is repeated while waiting.
bool focusGoesTo (juce::Component& c, const std::function<void()>& request)
{
    double nextRequest = 0;
    return pumpMessagesUntil (
        [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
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
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isOnDesktop() && window.getPeer() != nullptr; }));

    ASSERT_TRUE (focusGoesTo (panel.getPasswordEditor(),
                              [&]
                              {
                                  window.toFront (true);
                                  panel.focusFirstField();
                              }));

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
    ASSERT_TRUE (focusGoesTo (panel.getEmailEditor(), [&] { panel.submit(); }));
    EXPECT_TRUE (sameColour (drawOutline (panel.getEmailEditor()), harborAmberInk));
    EXPECT_TRUE (sameColour (drawOutline (panel.getPasswordEditor()), fieldOutline()));

    panel.setLookAndFeel (nullptr);
}
