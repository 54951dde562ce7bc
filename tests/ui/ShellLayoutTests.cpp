// Sizes, button places, the drawer's refit and where the width comes from.
#include "UiTestSupport.h"

namespace qm::test
{
namespace
{
    using ui::ToolButton;

    // The opening width can come from the settings file, so files left by one test could change
    // the sizes another expects. Clearing before and after keeps the tests independent of their
    // order.
    class ShellLayoutTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearUserFiles(); }
        void TearDown() override { clearUserFiles(); }
    };

    struct SizeCase
    {
        const char* product;
        int width;
        bool drawer;
        int height;
        int contentHeight;
    };

    // Any name other than QM-11 yields the QM-33 configuration, so a misspelt product in a table
    // is not reported here.
    ui::ShellConfig configOf (const juce::String& product)
    {
        return product == "QM-11" ? qm11Config() : qm33Config();
    }
} // namespace

TEST_F (ShellLayoutTest, EditorHeightFollowsWidthAndDrawerForBothProducts)
{
    // The height is toolbar plus content plus, when shown, the drawer. For QM-11 at 1100 that is
    // 38 + 203 = 241, and 130 more for the drawer gives 371. The parts scale with the width, give
    // or take a pixel of rounding: at 1920 the drawer takes 647 - 420 = 227. The content height
    // does not depend on the drawer.
    const SizeCase cases[] = {
        {"QM-11", 1100, false, 241, 203}, {"QM-11", 1100, true, 371, 203}, {"QM-11", 860, false, 189, 159},
        {"QM-11", 860, true, 290, 159},   {"QM-11", 1920, false, 420, 354}, {"QM-11", 1920, true, 647, 354},
        {"QM-33", 1100, false, 342, 304}, {"QM-33", 1100, true, 472, 304}, {"QM-33", 800, false, 249, 221},
        {"QM-33", 800, true, 343, 221},   {"QM-33", 1920, false, 596, 530}, {"QM-33", 1920, true, 823, 530},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.product) + " at " + juce::String (c.width) + (c.drawer ? " with drawer" : ""));
        FrameFixture f (configOf (c.product));
        if (c.drawer)
            f.shell->setMetersShown (true);
        // Set after the drawer, because showing the drawer can change the width itself: QM-11 goes
        // from 1100 to 1325. The other order would test a different width from the one in the
        // table.
        f.shell->setEditorWidth (c.width);
        EXPECT_EQ (f.shell->getWidth(), c.width);
        EXPECT_EQ (f.shell->getHeight(), c.height);
        // heightForWidth answers for the drawer's current state, so the same width gives 241 or
        // 371.
        EXPECT_EQ (f.shell->heightForWidth (c.width), c.height);
        EXPECT_EQ (f.content.getHeight(), c.contentHeight);
        EXPECT_EQ (f.shell->getDrawer().isVisible(), c.drawer);
    }
}

TEST_F (ShellLayoutTest, OpensAtTheDefaultWidthAndClampsToTheLimits)
{
    FrameFixture qm11;
    EXPECT_EQ (qm11.shell->getBounds(), juce::Rectangle<int> (0, 0, 1100, 241));
    EXPECT_EQ (qm11.content.getBounds(), juce::Rectangle<int> (0, 38, 1100, 203));
    EXPECT_FALSE (qm11.shell->getDrawer().isVisible());

    // One request lies below the minimum and one above the maximum. Both are clamped rather than
    // refused.
    for (auto [asked, expected] : {std::pair{400, 860}, std::pair{5000, 1920}})
    {
        qm11.shell->setEditorWidth (asked);
        EXPECT_EQ (qm11.shell->getWidth(), expected);
    }

    // A default-constructed configuration opens at 960. Its toolbar shrinks in proportion, 38 *
    // 960 / 1100 = 33, and the content fills the remaining 417 - 33 = 384.
    FrameFixture defaults (ui::ShellConfig{});
    EXPECT_EQ (defaults.shell->getBounds(), juce::Rectangle<int> (0, 0, 960, 417));
    EXPECT_EQ (defaults.content.getBounds(), juce::Rectangle<int> (0, 33, 960, 384));
}

TEST_F (ShellLayoutTest, ToolbarButtonsSitAtTheirPlacesAtWidth1100)
{
    struct Place
    {
        ToolButton::Kind kind;
        juce::Rectangle<int> bounds;
    };
    // The left group is placed from the left edge and ends at 562 + 32 = 594. On the right,
    // options ends 11 short of the edge, with gaps of 7 before it and before bypass. Vertically, 6
    // + 26 + 6 fills the row of 38.
    const Place places[] = {
        {ToolButton::previousPreset, {12, 6, 25, 26}}, {ToolButton::presetField, {40, 6, 246, 26}},
        {ToolButton::nextPreset, {290, 6, 25, 26}},    {ToolButton::savePreset, {322, 6, 53, 26}},
        {ToolButton::slotA, {394, 6, 28, 26}},         {ToolButton::slotB, {424, 6, 28, 26}},
        {ToolButton::copySlot, {456, 6, 53, 26}},      {ToolButton::undoButton, {527, 6, 32, 26}},
        {ToolButton::redoButton, {562, 6, 32, 26}},    {ToolButton::optionsButton, {1054, 6, 35, 26}},
        {ToolButton::bypassButton, {957, 6, 90, 26}},  {ToolButton::metersButton, {865, 6, 85, 26}},
    };
    FrameFixture f;
    for (const auto& p : places)
    {
        SCOPED_TRACE (p.kind);
        EXPECT_EQ (f.shell->getButton (p.kind).getBounds(), p.bounds);
        EXPECT_TRUE (f.shell->getButton (p.kind).isVisible());
    }
    EXPECT_EQ (f.shell->getToolbarArea(), juce::Rectangle<int> (0, 0, 1100, 38));
    // The status area keeps 14 clear of its neighbours: it starts at 594 + 14 = 608 and ends at
    // 851, which is 865 - 14.
    EXPECT_EQ (f.shell->getStatusArea(), juce::Rectangle<int> (608, 0, 243, 38));
    EXPECT_EQ (f.shell->getButton (ToolButton::optionsButton).getComponentID(), "qm_options");
    EXPECT_EQ (f.shell->getButton (ToolButton::metersButton).getComponentID(), "qm_meters");
}

TEST_F (ShellLayoutTest, WithoutABypassParameterTheMetersButtonTakesTheBypassPlace)
{
    // An empty id and an id that matches no parameter must lead to the same layout.
    for (const juce::String id : {"", "noSuchParameter"})
    {
        SCOPED_TRACE ("bypass id '" + id + "'");
        auto config = qm11Config();
        config.bypassParameterId = id;
        FrameFixture f (config);
        EXPECT_FALSE (f.shell->getButton (ToolButton::bypassButton).isVisible());
        // 962 + 85 = 1047 is the right edge the bypass button has when shown. Meters moves right
        // by 97, the bypass width of 90 plus a gap of 7, and the status area grows by the same
        // amount from 243 to 340.
        EXPECT_EQ (f.shell->getButton (ToolButton::metersButton).getBounds(), juce::Rectangle<int> (962, 6, 85, 26));
        EXPECT_EQ (f.shell->getStatusArea().getWidth(), 340);
    }
}

TEST_F (ShellLayoutTest, ShowingTheDrawerRefitsUnderThePreviousRatioWhenTheHeightNoLongerFits)
{
    struct Step
    {
        bool drawer;
        juce::Rectangle<int> bounds;
    };
    // Showing at 1400 clamps nothing: only the height changes. Showing at 1100 would pass the
    // height limit of the drawer-less ratio, so the width grows first; hiding a tall editor
    // passes the limit of the ratio with the drawer.
    const std::pair<int, std::vector<Step>> sequences[] = {
        {1400, {{true, {0, 0, 1400, 471}}, {false, {0, 0, 1247, 273}}}},
        {1100, {{true, {0, 0, 1325, 446}}, {false, {0, 0, 1247, 273}}}},
    };
    // The numbers follow from the size table. At 1100 the editor is 241 high, below the 290 it
    // needs with the drawer at minimum width; 290 under the drawer-less ratio gives a width of
    // about 1325, which is 446 high with the drawer. When hiding, 471 and 446 both exceed 420, the
    // drawer-less height at 1920; 420 under the ratio with the drawer gives about 1247, so both
    // sequences end at 1247 by 273.
    for (const auto& [start, steps] : sequences)
    {
        FrameFixture f;
        f.shell->setEditorWidth (start);
        for (const auto& step : steps)
        {
            SCOPED_TRACE ("from " + juce::String (start) + (step.drawer ? " showing" : " hiding"));
            f.shell->setMetersShown (step.drawer);
            EXPECT_EQ (f.shell->getBounds(), step.bounds);
            // The fallback is the opposite of the expected value, so a property that was never
            // stored fails the test. The fallback of 0 for the width works the same way.
            EXPECT_EQ ((bool) f.processor.session->getUiProperty ("drawer", !step.drawer), step.drawer);
            EXPECT_EQ ((int) f.processor.session->getUiProperty ("width", 0), step.bounds.getWidth());
            EXPECT_EQ (f.shell->getButton (ToolButton::metersButton).getToggleState(), step.drawer);
        }
    }
}

TEST_F (ShellLayoutTest, WidthComesFromTheInstanceThenTheSettingsFileThenTheDefault)
{
    struct Case
    {
        const char* what;
        // A void var stands for a source that holds no width.
        juce::var instanceWidth, settingsWidth;
        int expected;
    };
    // "wide" converts to the number 0 and is clamped up to 860. The instance value still wins, so
    // the 1300 in the settings is not used as a fallback.
    const Case cases[] = {
        {"instance over settings", 1500, 1300, 1500},
        {"settings without instance", {}, 1300, 1300},
        {"default without either", {}, {}, 1100},
        {"instance width clamped", 3000, {}, 1920},
        {"non-numeric instance width clamped", "wide", 1300, 860},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FrameFixture f (qm11Config(), false);
        if (!c.instanceWidth.isVoid())
            f.processor.session->setUiProperty ("width", c.instanceWidth);
        f.processor.session->setGlobalSetting ("width", c.settingsWidth);
        // The content is set after both sources hold their values, so that they can decide the
        // opening size.
        f.shell->setContent (&f.content);
        EXPECT_EQ (f.shell->getWidth(), c.expected);
        // The setting is global rather than part of this instance, so it is taken back before the
        // next case creates its fixture.
        f.processor.session->setGlobalSetting ("width", {});
    }
}

TEST_F (ShellLayoutTest, ReopenedEditorKeepsTheInstanceWidthAndDrawer)
{
    // The processor, its session and the content are declared before the shells and so outlive
    // them. The session carries the width and the drawer state from the first editor to the
    // second.
    FrameProcessor processor;
    juce::Component content;
    auto open = [&]
    {
        auto shell = std::make_unique<ui::Shell> (processor, processor.tree, *processor.session, processor.taps,
                                                  qm11Config());
        shell->setContent (&content);
        return shell;
    };
    {
        // The block destroys the first editor before the second one opens on the same content. The
        // width is set last because showing the drawer may change it.
        auto first = open();
        first->setMetersShown (true);
        first->setEditorWidth (1500);
    }
    auto second = open();
    EXPECT_TRUE (second->isMetersShown());
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 1500, second->heightForWidth (1500)));
    // The drawer sits at the bottom edge over the full width. Its height is 130 at 1100, so 130 *
    // 1500 / 1100 gives 177.
    EXPECT_EQ (second->getDrawer().getBounds(), juce::Rectangle<int> (0, second->getHeight() - 177, 1500, 177));
}

TEST_F (ShellLayoutTest, ScaleUsesTheDefaultWidthWithinTheLimits)
{
    FrameFixture f;
    // The factor multiplies the default width of 1100, not the current one: 1.5 gives 1650, 0.75
    // gives 825 and is raised to 860, 2.0 gives 2200 and is cut to 1920. The last step, coming
    // from 1920, shows that 1.0 leads back to 1100.
    for (auto [factor, width] : {std::pair{1.5f, 1650}, std::pair{0.75f, 860}, std::pair{2.0f, 1920}, std::pair{1.0f, 1100}})
    {
        f.shell->setScale (factor);
        EXPECT_EQ (f.shell->getWidth(), width) << factor;
        EXPECT_EQ (f.shell->getHeight(), f.shell->heightForWidth (width)) << factor;
    }
}
} // namespace qm::test
