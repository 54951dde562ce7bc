// Each product's editor in a real window, its corner grip dragged with the real pointer beyond
// each of its width limits: the editor stops exactly there. Runs inside scripts/with-display.sh.
#include "ProductTable.h"
#include "UiTestSupport.h"

#include <support/RealInput.h>

namespace qm::test
{
TEST (WindowSize, DraggingTheCornerStopsExactlyAtEachWidthLimit)
{
    if (std::getenv ("QM_WITH_DISPLAY") == nullptr)
        GTEST_SKIP() << "needs scripts/with-display.sh";

    for (const auto& product : productTable())
        for (const bool narrowing : {true, false})
        {
            SCOPED_TRACE (product.name + (narrowing ? " narrowing" : " widening"));
            clearUserFiles();
            auto processor = product.create();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            auto* shell = dynamic_cast<ui::Shell*> (editor.get());
            ASSERT_NE (shell, nullptr);
            editor->setTopLeftPosition (0, 40);
            editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
            editor->setVisible (true);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isShowing(); }));
            pumpMessagesFor (200);

            // From the grip in the bottom-right corner as far as the screen lets the pointer go.
            const auto grip = editor->getScreenBounds().getBottomRight() - juce::Point<int> (6, 6);
            dragFromTo (grip, narrowing ? juce::Point<int> (0, 0) : juce::Point<int> (1919, 1199));
            const int limit = narrowing ? shell->getConfig().minWidth : shell->getConfig().maxWidth;
            EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->getWidth() == limit; }, 3000)) << editor->getWidth();
            editor.reset();
            pumpMessagesFor (100);
        }
}
} // namespace qm::test
