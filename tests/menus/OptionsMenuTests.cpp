// The options menu: window sizes, copy and paste, the preset tools, manual, help and About,
// and the update item, as the menu shows them at the moment it opens.
#include "MenuTestSupport.h"

#include <plugin/ui/OptionsMenu.h>

using namespace qm;
using namespace qm::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
// The numbers are the default width, the lower limit and the upper limit. At 1100, 75 % is 825
// pixels: below the limit of 860 here, but within the 800 of qm33Sizes. 200 % is 2200 and exceeds
// 1920 in both.
const ui::WindowSizes qm11Sizes{1100, 860, 1920};
const ui::WindowSizes qm33Sizes{1100, 800, 1920};

// Takes a snapshot, so a test calls it again after changing the session. Tests that need a
// clipboard text, a newer version or a manual set those fields on the returned state before
// building the menu.
ui::OptionsMenuState stateFor (const ProcessorShell& processor, const ui::WindowSizes& sizes, int width)
{
    ui::OptionsMenuState state;
    state.productName = processor.session->getConfig().productName;
    state.sizes = sizes;
    state.currentWidth = width;
    state.readSession (*processor.session);
    return state;
}

// Gives the sub-menu's lines without indent. If the entry or its sub-menu is missing, the result
// is empty, so the caller's size check fails instead of a null pointer being followed.
std::vector<std::string> sizeLines (const ui::OptionsMenuState& state)
{
    // The menu must stay in a local variable, because findMenuItem returns a pointer to an item
    // inside it.
    const auto menu = ui::buildOptionsMenu (state);
    const auto* sizeMenu = findMenuItem (menu, "Window size");
    return sizeMenu != nullptr && sizeMenu->subMenu != nullptr ? menuLines (*sizeMenu->subMenu)
                                                               : std::vector<std::string>{};
}

/** The lines between the first two separators that follow "Paste settings". */
std::vector<std::string> presetToolLines (const ui::OptionsMenuState& state)
{
    const auto lines = menuLines (ui::buildOptionsMenu (state));
    // If the import line is missing, first is end(), the second search stops there too, and the
    // result is empty rather than an invalid range.
    auto first = std::find (lines.begin(), lines.end(), "30 Import preset...");
    auto last = std::find (first, lines.end(), "---");
    return {first, last};
}

struct OptionsMenuTests : MenuTest
{
};
} // namespace

TEST_F (OptionsMenuTests, FreshInstanceShowsEveryItemInOrder)
{
    QM11AudioProcessor processor;
    const auto lines = menuLines (ui::buildOptionsMenu (stateFor (processor, qm11Sizes, 1100)));
    // ElementsAre compares the complete list, so an added, missing or moved item fails here. With
    // no user preset, item 31 has an empty name and is off; item 33 is off because there is no
    // default preset to clear.
    EXPECT_THAT (lines, ElementsAre ("Window size >",
                                     "  175 75 % (off)",
                                     "  200 100 % [x]",
                                     "  225 125 %",
                                     "  250 150 %",
                                     "  300 200 % (off)",
                                     "  ---",
                                     "  11 Open new windows at this size",
                                     "---",
                                     "20 Copy settings",
                                     "21 Paste settings (off)",
                                     "---",
                                     "30 Import preset...",
                                     "31 Rename \"\"... (off)",
                                     "32 Use \"Default\" for new instances",
                                     "33 Default preset: first factory preset (off)",
                                     "---",
                                     "40 User manual (off)",
                                     "41 Mouse and keyboard",
                                     "42 About QM-11"));
}

TEST_F (OptionsMenuTests, SizeItemsAreEnabledWithinTheLimitsAndTickedNearTheCurrentSize)
{
    struct Case
    {
        ui::WindowSizes sizes;
        int width;
        std::vector<std::string> expected;
    };
    // The tick allows a small deviation: 1079 and 1121 are 21 pixels from 1100 and ticked, 1078
    // and 1122 are 22 away and are not. The last row puts 75 % and 200 % of 960 exactly on the
    // limits 720 and 1920, where both items are still enabled.
    const std::vector<Case> cases = {
        {qm11Sizes, 1079, {"175 75 % (off)", "200 100 % [x]", "225 125 %", "250 150 %", "300 200 % (off)"}},
        {qm11Sizes, 1121, {"175 75 % (off)", "200 100 % [x]", "225 125 %", "250 150 %", "300 200 % (off)"}},
        {qm11Sizes, 1078, {"175 75 % (off)", "200 100 %", "225 125 %", "250 150 %", "300 200 % (off)"}},
        {qm11Sizes, 1122, {"175 75 % (off)", "200 100 %", "225 125 %", "250 150 %", "300 200 % (off)"}},
        {qm11Sizes, 1650, {"175 75 % (off)", "200 100 %", "225 125 %", "250 150 % [x]", "300 200 % (off)"}},
        {qm33Sizes, 825, {"175 75 % [x]", "200 100 %", "225 125 %", "250 150 %", "300 200 % (off)"}},
        {{960, 720, 1920}, 1920, {"175 75 %", "200 100 %", "225 125 %", "250 150 %", "300 200 % [x]"}},
    };
    for (const auto& c : cases)
    {
        ui::OptionsMenuState state;
        state.sizes = c.sizes;
        state.currentWidth = c.width;
        auto lines = sizeLines (state);
        // Five sizes, the separator and the item for new windows make seven. A failure must end
        // the test here, because the next check reads up to begin() + 5.
        ASSERT_EQ (lines.size(), 7u);
        EXPECT_THAT (std::vector<std::string> (lines.begin(), lines.begin() + 5), ElementsAreArray (c.expected))
            << "width " << c.width << " of " << c.sizes.defaultWidth;
    }
}

TEST_F (OptionsMenuTests, SizeChoiceGivesTheRoundedWidthClampedToTheLimits)
{
    // An item ID is 100 plus the percentage: 250 means 150 % of 1100, which is 1650. ID 101 means
    // 1 %, or 11 pixels, and is raised to 860; 900 means 800 %, or 8800, and is lowered to 1920.
    const std::vector<std::pair<int, int>> qm11Cases = {{250, 1650}, {200, 1100}, {175, 860}, {300, 1920},
                                                        {260, 1760}, {101, 860},  {900, 1920}};
    for (const auto& [id, width] : qm11Cases)
        EXPECT_EQ (qm11Sizes.widthForItem (id), width) << "id " << id;
    EXPECT_EQ (qm33Sizes.widthForItem (175), 825);
}

TEST_F (OptionsMenuTests, PasteIsOfferedOnlyForAPresetOfTheSameProduct)
{
    QM11AudioProcessor qm11;
    QM33AudioProcessor qm33;
    const auto qm11Text = qm11.session->getStateAsText();
    const auto qm33Text = qm33.session->getStateAsText();

    struct Case
    {
        juce::String clipboard;
        bool allowed;
    };
    // The expected results describe a text check that respects case: the root name must match and
    // the product must stand in quotes, which keeps QM-111 from passing as QM-11. Well-formed XML
    // is not required, as the last row shows.
    const std::vector<Case> cases = {
        {qm11Text, true},
        {qm33Text, false},
        {"", false},
        {"<QuillmerePreset product=QM-11>", false},
        {"<quillmerepreset product=\"QM-11\"/>", false},
        {"<QuillmerePreset product=\"qm-11\"/>", false},
        {"<QuillmerePreset product=\"QM-111\"/>", false},
        {"not xml <QuillmerePreset and then product=\"QM-11\"", true}, // the session decides what parses
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::canPasteSettings (c.clipboard, "QM-11"), c.allowed) << c.clipboard;

    // Checks that the menu applies the same rule: one state is reused and only its clipboard text
    // changes between the two builds.
    auto state = stateFor (qm11, qm11Sizes, 1100);
    state.clipboardText = qm11Text;
    EXPECT_TRUE (findMenuItem (ui::buildOptionsMenu (state), "Paste settings")->isEnabled);
    state.clipboardText = qm33Text;
    EXPECT_FALSE (findMenuItem (ui::buildOptionsMenu (state), "Paste settings")->isEnabled);
}

TEST_F (OptionsMenuTests, UseForNewInstancesFollowsTheModifiedFlag)
{
    QM11AudioProcessor processor;
    processor.session->loadFactoryPreset (4);
    EXPECT_THAT (presetToolLines (stateFor (processor, qm11Sizes, 1100)),
                 ::testing::Contains ("32 Use \"Snare Snap\" for new instances"));

    // An edited setting leaves the preset name in place but turns the item off, until the preset
    // is loaded again.
    setPlainValue (processor, "input", 12.0f);
    EXPECT_THAT (presetToolLines (stateFor (processor, qm11Sizes, 1100)),
                 ::testing::Contains ("32 Use \"Snare Snap\" for new instances (off)"));

    processor.session->loadFactoryPreset (4);
    EXPECT_THAT (presetToolLines (stateFor (processor, qm11Sizes, 1100)),
                 ::testing::Contains ("32 Use \"Snare Snap\" for new instances"));

    // Power and meter are not part of a preset, so they do not count as a change.
    setPlainValue (processor, "power", 0.0f);
    EXPECT_THAT (presetToolLines (stateFor (processor, qm11Sizes, 1100)),
                 ::testing::Contains ("32 Use \"Snare Snap\" for new instances"));
}

TEST_F (OptionsMenuTests, PresetToolsFollowTheUserPresetAndTheDefaultPreset)
{
    QM33AudioProcessor processor;
    ASSERT_TRUE (processor.session->saveUserPreset ("Lead Vox"));
    // Saving has to come first: it makes Lead Vox the current preset, which this call then takes
    // as the default.
    processor.session->setCurrentAsDefaultPreset();
    EXPECT_THAT (presetToolLines (stateFor (processor, qm33Sizes, 1100)),
                 ElementsAre ("30 Import preset...", "31 Rename \"Lead Vox\"...",
                              "32 Use \"Lead Vox\" for new instances",
                              "33 Clear default preset (\"Lead Vox\")"));

    // The file went away behind the session's back: nothing left to rename or to use.
    ASSERT_TRUE (processor.session->getUserPresetFile().deleteFile());
    // Deleting the file turns items 31 and 32 off, though both still show the name. Clearing the
    // default is a separate step that brings item 33 back to its fallback text.
    processor.session->clearDefaultPreset();
    EXPECT_THAT (presetToolLines (stateFor (processor, qm33Sizes, 1100)),
                 ElementsAre ("30 Import preset...", "31 Rename \"Lead Vox\"... (off)",
                              "32 Use \"Lead Vox\" for new instances (off)",
                              "33 Default preset: first factory preset (off)"));
}

TEST_F (OptionsMenuTests, NewerVersionComesFirstWithItsOwnSeparator)
{
    QM11AudioProcessor processor;
    auto state = stateFor (processor, qm11Sizes, 1100);
    state.availableVersion = "1.0.2";
    state.hasManual = true;
    const auto lines = menuLines (ui::buildOptionsMenu (state));
    ASSERT_GE (lines.size(), 3u);
    // The dash is written as UTF-8 bytes and menuLines returns UTF-8 too, so both sides are
    // decoded through CharPointer_UTF8; juce::String expects plain ASCII from a bare char pointer.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (lines[0].c_str())),
               juce::String (juce::CharPointer_UTF8 ("44 QM-11 1.0.2 available \xe2\x80\x94 open QM Harbor")));
    EXPECT_EQ (lines[1], "---");
    EXPECT_EQ (lines[2], "Window size >");
    // Contains matches a whole line, so this also proves that the item has no (off) mark once
    // hasManual is set.
    EXPECT_THAT (lines, ::testing::Contains ("40 User manual"));
}

TEST_F (OptionsMenuTests, AboutTextOfBothProductsLineByLine)
{
    for (const juce::String product : {"QM-11", "QM-33"})
    {
        juce::StringArray lines;
        lines.addLines (ui::aboutText (product, "1.0.1"));
        ASSERT_EQ (lines.size(), 4) << product;
        EXPECT_EQ (lines[0], product + "  version 1.0.1");
        EXPECT_EQ (lines[1], "Quillmere analog-style processors");
        EXPECT_EQ (lines[2], "VST is a trademark of Steinberg Media Technologies GmbH.");
        EXPECT_TRUE (lines[3].contains ("THIRD-PARTY.txt")) << lines[3];
        EXPECT_EQ (ui::aboutTitle (product), "About " + product);
    }
    EXPECT_FALSE (ui::aboutText ("QM-11", "1.0.1").endsWith ("\n"));
}

TEST_F (OptionsMenuTests, MouseAndKeyboardHelpHasSevenLines)
{
    const auto text = ui::mouseAndKeyboardText();
    juce::StringArray lines;
    lines.addLines (text);
    // EXPECT is enough before the index below, because StringArray returns an empty string for an
    // index out of range.
    EXPECT_EQ (lines.size(), 7);
    EXPECT_FALSE (text.endsWith ("\n"));
    EXPECT_EQ (lines[4], "A / B: two settings to compare;  A>B copies the one you hear");
}
