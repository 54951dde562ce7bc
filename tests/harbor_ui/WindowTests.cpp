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

bool focusedWithin (juce::Component& c)
{
    return pumpMessagesUntil ([&c] { return c.hasKeyboardFocus (true); }, 5000);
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

    panel.focusFirstField();
    ASSERT_TRUE (focusedWithin (panel.getPasswordEditor()));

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
    panel.submit();
    ASSERT_TRUE (focusedWithin (panel.getEmailEditor()));
    EXPECT_TRUE (sameColour (drawOutline (panel.getEmailEditor()), harborAmberInk));
    EXPECT_TRUE (sameColour (drawOutline (panel.getPasswordEditor()), fieldOutline()));

    panel.setLookAndFeel (nullptr);
}
