// The preset menu: factory presets grouped by category, the user's presets and the preset
// commands, as the menu shows them for the session at the moment it opens.
#include "MenuTestSupport.h"

#include <plugin/ui/PresetMenu.h>

using namespace qm;
using namespace qm::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;

namespace
{
// Reads the session anew on each call. Tests that need lists of their own fill PresetMenuContents
// by hand and call buildPresetMenu directly.
std::vector<std::string> presetMenuLines (const Session& session)
{
    return menuLines (ui::buildPresetMenu (ui::PresetMenuContents::read (session)));
}

// The last six lines of the menu when there is no user preset. The placeholder is a disabled
// entry, while item 2 for deleting is left out altogether.
const std::vector<std::string> emptyUserSection = {"---", "# USER", "-1 No user presets yet (off)", "---",
                                                   "1 Save As...", "3 Show Preset Folder"};

std::vector<std::string> join (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct PresetMenuTests : MenuTest
{
};
} // namespace

TEST_F (PresetMenuTests, FreshQm11ShowsDefaultOnTopThenItsCategoriesInOrder)
{
    QM11AudioProcessor processor;
    // A factory item's ID is 1000 plus its index in the factory list, so Snare Snap at index 4 is
    // 1004.
    const std::vector<std::string> factory = {
        "# FACTORY",
        "1000 Default [x]",
        "Vocals >",
        "  1001 Vocal Forward",
        "  1002 Vocal Grab",
        "  1003 Rap Vocal",
        "Drums >",
        "  1004 Snare Snap",
        "  1005 Kick Punch",
        "  1006 Room Smash",
        "  1007 Parallel Smash",
        "Bass >",
        "  1008 Bass Grip",
        "  1009 Bass Even",
        "Bus >",
        "  1010 Drum Bus Punch",
        "  1011 Mix Bite",
        "Instruments >",
        "  1012 Guitar Sustain",
        "  1013 Piano Control",
        "Limiting >",
        "  1014 Peak Catcher",
        "Clean >",
        "  1015 Clean Control",
    };
    EXPECT_THAT (presetMenuLines (*processor.session), ElementsAreArray (join (factory, emptyUserSection)));
}

TEST_F (PresetMenuTests, LoadedFactoryPresetIsTickedInsideItsTickedCategory)
{
    QM11AudioProcessor processor;
    processor.session->loadFactoryPreset (4); // Snare Snap
    const auto lines = presetMenuLines (*processor.session);
    // The superset match ignores order and all other lines. The entries without a tick matter too:
    // they show that Default is no longer ticked and that Vocals is not.
    EXPECT_THAT (lines, IsSupersetOf ({"1000 Default", "Drums > [x]", "  1004 Snare Snap [x]", "Vocals >"}));
}

TEST_F (PresetMenuTests, Qm33CategoriesFollowItsOwnList)
{
    QM33AudioProcessor processor;
    std::vector<std::string> topLevel;
    // rfind with position 0 tests only the start of the line, which drops the indented sub-menu
    // entries; the search for " >" then keeps the categories and passes over headers and plain
    // items.
    for (const auto& line : presetMenuLines (*processor.session))
        if (line.rfind ("  ", 0) != 0 && line.find (" >") != std::string::npos)
            topLevel.push_back (line);
    EXPECT_THAT (topLevel, ElementsAre ("Vocals >", "Bass >", "Drums >", "Bus >", "Instruments >", "Clean >"));
}

TEST_F (PresetMenuTests, CategoriesKeepTheOrderOfFirstAppearanceAndUncategorisedPresetsComeFirst)
{
    ui::PresetMenuContents contents;
    // IDs follow the index in this list, not the place in the menu: Plain is shown first but has
    // ID 1001. Three joins One under Keys, while keys stays a group of its own because case
    // counts.
    contents.factoryPresets = {{"Keys", "One", {}}, {{}, "Plain", {}}, {"Bass", "Two", {}},
                               {"Keys", "Three", {}}, {{}, "Also Plain", {}}, {"keys", "Lower", {}}};
    contents.factoryIndex = 3;
    const auto lines = menuLines (ui::buildPresetMenu (contents));
    const std::vector<std::string> factory = {"# FACTORY", "1001 Plain", "1004 Also Plain", "Keys > [x]",
                                              "  1000 One", "  1003 Three [x]", "Bass >", "  1002 Two",
                                              "keys >", "  1005 Lower"};
    EXPECT_THAT (lines, ElementsAreArray (join (factory, emptyUserSection)));
}

TEST_F (PresetMenuTests, UserPresetsAreListedSortedWithTheCurrentOneTickedAndDeletable)
{
    QM11AudioProcessor processor;
    saveUserPreset (processor, "zeta");
    saveUserPreset (processor, "Alpha");
    saveUserPreset (processor, "beta 10");
    saveUserPreset (processor, "beta 9");

    const auto lines = presetMenuLines (*processor.session);
    // IDs count from 5000 in sorted order, not in order of saving. Sorting ignores case and reads
    // digits as numbers, so beta 9 comes before beta 10. The preset saved last is current, which
    // gives beta 9 the tick and the delete item.
    const std::vector<std::string> user = {"---", "# USER", "5000 Alpha", "5001 beta 9 [x]", "5002 beta 10",
                                           "5003 zeta", "---", "1 Save As...", "2 Delete \"beta 9\"...",
                                           "3 Show Preset Folder"};
    ASSERT_GE (lines.size(), user.size());
    EXPECT_THAT (std::vector<std::string> (lines.end() - (long)user.size(), lines.end()), ElementsAreArray (user));
    EXPECT_THAT (lines, ::testing::Contains ("1000 Default")); // no factory preset is current
}

TEST_F (PresetMenuTests, CurrentUserPresetIsMatchedWithoutRegardToCase)
{
    const auto folder = platform::documentsFolder().getChildFile ("Quillmere/Presets/QM-11");
    ui::PresetMenuContents contents;
    contents.userPresetFiles.add (folder.getChildFile ("Warm.qmpreset"));
    // Neither file is created; the match works on the paths alone. The menu shows the listed
    // spelling, Warm, not that of the current path.
    contents.userPresetFile = folder.getChildFile ("WARM.qmpreset");
    EXPECT_THAT (menuLines (ui::buildPresetMenu (contents)), ::testing::Contains ("5000 Warm [x]"));
}

TEST_F (PresetMenuTests, PresetRemovedBehindTheSessionsBackCanNeitherBeDeletedNorOffersItsName)
{
    QM11AudioProcessor processor;
    const auto file = saveUserPreset (processor, "Gone Soon");
    ASSERT_TRUE (file.deleteFile());

    const auto lines = presetMenuLines (*processor.session);
    EXPECT_THAT (std::vector<std::string> (lines.end() - 6, lines.end()), ElementsAreArray (emptyUserSection));

    // Holding the session's lock across both getters makes the name and the file belong to the
    // same state.
    const juce::ScopedLock sl (processor.session->getLock());
    EXPECT_EQ (ui::initialSaveName (processor.session->getPresetName(), processor.session->getUserPresetFile()), "");
}

TEST_F (PresetMenuTests, FolderWhereThePresetFileWasIsNoUserPreset)
{
    QM11AudioProcessor processor;
    const auto file = saveUserPreset (processor, "Shape");
    ASSERT_TRUE (file.deleteFile());
    // The path now exists again, but as a folder, so a check for mere existence would still offer
    // the delete item.
    ASSERT_TRUE (file.createDirectory().wasOk());

    const auto lines = presetMenuLines (*processor.session);
    EXPECT_THAT (lines, ::testing::Not (::testing::Contains (::testing::StartsWith ("2 Delete"))));
}

TEST_F (PresetMenuTests, SaveDialogStartsWithTheUserPresetNameOnlyAndDialogTextsQuoteTheName)
{
    QM11AudioProcessor processor;
    // A fresh processor has Default as its preset, yet the suggestion is empty because no user
    // preset file stands behind that name.
    EXPECT_EQ (ui::initialSaveName (processor.session->getPresetName(), processor.session->getUserPresetFile()), "");

    const auto file = saveUserPreset (processor, "Lead Vox");
    EXPECT_EQ (ui::initialSaveName (processor.session->getPresetName(), file), "Lead Vox");
    EXPECT_EQ (ui::deletePresetQuestion (file), "Move \"Lead Vox\" to the Trash?");
    EXPECT_EQ (ui::renameRefusedMessage ("  Lead Vox "), "A preset named \"Lead Vox\" already exists.");
}

TEST_F (PresetMenuTests, ShowPresetFolderCreatesTheFolderAndRevealsIt)
{
    QM33AudioProcessor processor;
    const auto folder = processor.session->getUserPresetFolder();
    // The folder must be absent at the start, or the check after the call could not show that the
    // call created it.
    ASSERT_FALSE (folder.exists());

    // The recorder is declared first because locals are destroyed in reverse order: the
    // ScopedLauncher that refers to it ends before it does.
    platform::RecordingLauncher recorder;
    const platform::ScopedLauncher scoped (recorder);
    EXPECT_TRUE (ui::revealPresetFolder (*processor.session));

    EXPECT_TRUE (folder.isDirectory());
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].kind, "reveal");
    EXPECT_EQ (recorder.calls[0].target, folder.getFullPathName());
}
