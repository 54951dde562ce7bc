#include "companion/HarborTestSupport.h"

#include "companion/app/MainComponent.h"
#include "platform/JuceCompat.h"
#include "support/ReviewPictures.h"

#include <gtest/gtest.h>

using namespace qmh;
using qmh::test::ScopedEnv;

namespace
{
// The columns of a picture, between two x positions, that hold any ink.
juce::Range<int> inkedColumns (const juce::Image& image, int fromX, int toX)
{
    int first = -1, last = -1;
    for (int x = juce::jmax (0, fromX); x < juce::jmin (image.getWidth(), toX); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 40)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}
} // namespace

// The header's refresh button while a task runs, written to build/out/pictures/harbor/ at 1x and
// 2x for review.
TEST (RefreshButton, CheckingIsDrawnWholeInItsBoxAtOneAndTwoTimesTheSize)
{
    const auto folder = qm::test::freshFolder ("refresh-button");
    ScopedEnv state ("QM_HARBOR_STATE", folder.getChildFile ("state").getFullPathName());
    ScopedEnv account ("QM_HARBOR_ACCOUNT", folder.getChildFile ("account.json").getFullPathName());
    ScopedEnv updates ("QM_UPDATES_FILE", folder.getChildFile ("updates.json").getFullPathName());
    ScopedEnv server ("QM_HARBOR_SERVER", juce::String ("http://127.0.0.1:9"));

    MainComponent window (false);
    auto& button = window.getRefreshButton();
    window.getController().startRefresh(); // its completion waits for the message loop, which does not run here
    ASSERT_EQ (button.getButtonText(), "Checking...");

    auto* look = dynamic_cast<HarborLook*> (&button.getLookAndFeel());
    ASSERT_NE (look, nullptr);
    const auto label = look->refreshLabel (button);
    const auto buttonFace = look->getTextButtonFont (button, button.getHeight());
    const float textWidth = qm::compat::stringWidth (label.font, button.getButtonText());
    EXPECT_LE (textWidth, (float)label.box.getWidth()) << "in " << label.font.getTypefaceName();
    EXPECT_EQ (label.font.getTypefaceName(), buttonFace.getTypefaceName());
    EXPECT_EQ (label.font.getHeight(), buttonFace.getHeight());
    EXPECT_GE (label.font.getHorizontalScale(), 0.7f) << "narrowed past legibility";

    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
        qm::test::writeReviewPicture (image, "harbor", "refresh-checking-" + juce::String ((int)scale) + "x");
        // The ink of a label cut short ends a letter and an ellipsis early; a whole one spans
        // the label's width but for the glyphs' side bearings.
        const auto ink = inkedColumns (image, juce::roundToInt ((float)label.box.getX() * scale),
                                       juce::roundToInt ((float)label.box.getRight() * scale));
        EXPECT_GE ((float)ink.getLength(), (textWidth - 3.0f) * scale) << "ink over columns " << ink.getStart() << "-"
                                                                       << ink.getEnd();
    }
}
