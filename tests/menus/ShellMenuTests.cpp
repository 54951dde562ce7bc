// What the preset menu, the options menu and the preset dialogs do once the user has chosen,
// carried out by a real editor on a real processor.
#include "MenuTestSupport.h"

#include <platform/Folders.h>
#include <platform/Launcher.h>
#include <plugin/ui/OptionsMenu.h>
#include <plugin/ui/PresetFilePicker.h>
#include <plugin/ui/PresetMenu.h>
#include <plugin/ui/Shell.h>
#include <support/MessagePump.h>
#include <support/TestEnvironment.h>

using namespace qm;
using namespace qm::test;

namespace
{
/** Hands a file straight in, as if the user had chosen it; or keeps the question open. */
class HandingPicker final : public ui::PresetFilePicker
{
public:
    // No real chooser is opened, so the FileChooser slot stays untouched. The answer is posted as
    // a message, not handed over inside this call, so the caller has returned before its callback
    // runs. The file is copied into the message at this moment, so a test may change answer
    // between two imports that use the same picker.
    void pickPresetFile (std::unique_ptr<juce::FileChooser>&, const juce::String& chooserTitle,
                         const juce::String& filePattern, Done done) override
    {
        title = chooserTitle;
        pattern = filePattern;
        // Nothing is posted in this case: the test holds the callback and decides itself when the
        // user answers.
        if (keepOpen)
            pending = std::move (done);
        else
            juce::MessageManager::callAsync ([done = std::move (done), file = answer] { done (file); });
    }

    // A default File stands for a cancelled chooser.
    juce::File answer;
    bool keepOpen = false;
    // Filled when keepOpen is set. It can outlive the editor that asked, which the test of late
    // answers relies on.
    Done pending;
    juce::String title, pattern;
};

/** One processor with its editor open, as a host holds them. */
template <typename Processor>
struct OpenEditor
{
    // createEditor hands over ownership of a plain pointer, which the unique_ptr takes. The cast
    // gives null for an editor of another type.
    OpenEditor() : editor (dynamic_cast<ui::Shell*> (processor.createEditor())) { jassert (editor != nullptr); }
    ~OpenEditor() { close(); }

    // Resetting an empty pointer does nothing, so a test can close early and still let the
    // destructor run. After it, dialog() must not be called, since it goes through the editor.
    void close() { editor.reset(); }

    Session& session() { return *processor.session; }
    // Null while no dialog is open, which is how the tests see that one has gone.
    ui::Dialog* dialog() { return editor->getDialog(); }

    /** Finishes the open dialog with a text and lets its result arrive. */
    void answer (bool confirmed, const juce::String& text = {})
    {
        // A failed ASSERT here returns from this helper alone; the calling test goes on to its
        // next line.
        ASSERT_NE (dialog(), nullptr);
        // Follows this one dialog and turns null when it is deleted. Waiting for dialog() to
        // become null would run into the timeout whenever a message takes the dialog's place.
        juce::Component::SafePointer<ui::Dialog> answered (dialog());
        // Message dialogs are answered the same way, with the empty default text. The false keeps
        // the field from sending a change notification.
        answered->getTextField().setText (text, false);
        answered->finish (confirmed);
        // The Shell deletes the dialog when its result arrives (a message may take its place).
        pumpMessagesUntil ([&] { return answered == nullptr; }, 2000);
    }

    Processor processor;
    // Declared after processor, so it is created later and destroyed earlier: an editor refers to
    // its processor until it is gone.
    std::unique_ptr<ui::Shell> editor;
};

using Qm11Editor = OpenEditor<QM11AudioProcessor>;

// Builds the path without creating anything. Tests use it to find saved files and to put obstacles
// in their way.
juce::File presetFolder (const juce::String& product = "QM-11")
{
    return platform::documentsFolder().getChildFile ("Quillmere/Presets").getChildFile (product);
}

// Counts files and not folders, so a folder named like a preset does not appear. A folder that
// does not exist yet gives an empty list.
juce::StringArray presetNames (const juce::String& product = "QM-11")
{
    juce::StringArray names;
    for (const auto& file : presetFolder (product).findChildFiles (juce::File::findFiles, false, "*.qmpreset"))
        names.add (file.getFileNameWithoutExtension());
    // The order in which a folder lists its files is not fixed. Sorting, here without regard to
    // case, lets tests compare the whole list.
    names.sort (true);
    return names;
}

// Adds nothing to MenuTest; it gives these tests a suite name of their own.
struct ShellMenuTests : MenuTest
{
};
} // namespace

//==============================================================================
TEST_F (ShellMenuTests, WindowSizeChoiceResizesWithinTheLimits)
{
    Qm11Editor open;
    open.editor->handleOptionsMenuResult (250, {});
    EXPECT_EQ (open.editor->getWidth(), 1650);
    EXPECT_EQ (open.editor->getHeight(), 361);

    // 250 gave a width of 1650, which is 6.6 per unit. At that rate 300 would give 1980, so 1920
    // shows the upper limit at work.
    open.editor->handleOptionsMenuResult (300, {});
    EXPECT_EQ (open.editor->getWidth(), 1920);
}

TEST_F (ShellMenuTests, OpenNewWindowsAtThisSizeStoresTheCurrentWidthForNewEditors)
{
    Qm11Editor open;
    open.editor->setEditorWidth (1320);
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::storeWindowSize, {});
    EXPECT_EQ ((int) open.session().getGlobalSetting ("width", 0), 1320);

    // This is a new processor with its own editor, opened while the first is still there. The
    // width has to come from the stored setting, as the two share no editor.
    OpenEditor<QM11AudioProcessor> another;
    EXPECT_EQ (another.editor->getWidth(), 1320);
}

TEST_F (ShellMenuTests, ImportedFileLandsInTheUserFolderUnderAFreeName)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("Warm"));
    // The copy outside has the same name as the preset still in the user folder, so the import
    // meets a name that is taken.
    const auto outside = freshFolder ("import").getChildFile ("Warm.qmpreset");
    ASSERT_TRUE (open.session().getUserPresetFile().copyFileTo (outside));

    HandingPicker picker;
    picker.answer = outside;
    const ui::ScopedPresetFilePicker scoped (picker);
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::importPreset, {});
    // The picker answers through a posted message, so the second file appears only while messages
    // are pumped. On a timeout the size check below fails and prints the names that were found.
    pumpMessagesUntil ([&] { return presetNames().size() == 2; }, 2000);

    EXPECT_EQ (picker.title, "Import a QM-11 preset");
    EXPECT_EQ (picker.pattern, "*.qmpreset");
    EXPECT_EQ (presetNames().size(), 2) << presetNames().joinIntoString (", ");
    EXPECT_TRUE (presetNames().contains ("Warm"));
    // The import copies: the chosen file stays where it was.
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (open.dialog(), nullptr);
}

TEST_F (ShellMenuTests, ImportRefusesAnotherProductsPresetWithAMessageAndACancelDoesNothing)
{
    // Each product has a preset folder of its own, so "Glue" does not show up in presetNames(),
    // which looks at QM-11 by default.
    OpenEditor<QM33AudioProcessor> qm33;
    ASSERT_TRUE (qm33.session().saveUserPreset ("Glue"));

    Qm11Editor open;
    HandingPicker picker;
    const ui::ScopedPresetFilePicker scoped (picker);

    // The cancel comes first, while no dialog has been open yet, so a dialog after it could come
    // from nothing else.
    picker.answer = juce::File();
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::importPreset, {});
    // A cancel leaves no sign to wait for, so the pump runs for a fixed time that lets the posted
    // answer arrive.
    pumpMessagesFor (50);
    EXPECT_EQ (open.dialog(), nullptr);

    picker.answer = qm33.session().getUserPresetFile();
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::importPreset, {});
    pumpMessagesUntil ([&] { return open.dialog() != nullptr; }, 2000);
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Import preset");
    EXPECT_EQ (open.dialog()->getMessage(), "This file is not a QM-11 preset.");
    EXPECT_TRUE (presetNames().isEmpty());
}

TEST_F (ShellMenuTests, HelpAndAboutAreMessagesSizedByTheirLines)
{
    Qm11Editor open;
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::mouseAndKeyboard, {});
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Mouse and keyboard");
    EXPECT_EQ (open.dialog()->getLineCount(), 7);
    // A plain message has nothing to cancel, so its OK button stands alone.
    EXPECT_FALSE (open.dialog()->getCancelButton().isVisible());

    // The help message is still open at this point. The new one has to take its place, not wait
    // for it or be dropped.
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::about, {});
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "About QM-11");
    // Checks just the start, so the lines that follow the version can change freely. The version
    // itself must be kept in step with the product.
    EXPECT_TRUE (open.dialog()->getMessage().startsWith ("QM-11  version 1.0.1\n"));
    open.answer (true);
    EXPECT_EQ (open.dialog(), nullptr);
}

TEST_F (ShellMenuTests, ManualUpdateAndFolderGoThroughTheLauncher)
{
    Qm11Editor open;
    // Takes the launches in place of the desktop. It is declared before the scope that installs
    // it, so it is still alive when that scope ends.
    platform::RecordingLauncher recorder;
    const platform::ScopedLauncher scoped (recorder);
    // Points the search for installed programs at a fresh folder, so a QM Harbor installed on the
    // machine running the test cannot change what the update choice does.
    const platform::ScopedProgramFilesFolder programFiles (freshFolder ("program-files"));

    // The test program has no manual beside it: nothing opens.
    const auto manualFolder = platform::currentModuleFile().getSiblingFile ("manual");
    manualFolder.deleteRecursively(); // left by an earlier run that stopped half-way
    ASSERT_EQ (open.editor->manualFile(), juce::File());
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::userManual, {});
    EXPECT_TRUE (recorder.calls.empty());

    // With one in a "manual" folder beside it, the desktop opens that file.
    const auto manual = manualFolder.getChildFile ("QM-11.html");
    ASSERT_TRUE (manualFolder.createDirectory().wasOk() && manual.replaceWithText ("<!DOCTYPE html>"));
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::userManual, {});
    // This folder lies beside the test program. It is removed before the assertions, because a
    // failed ASSERT would leave the test and keep the folder for the next run. The comparison
    // below needs just the path, not the file.
    manualFolder.deleteRecursively();
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].kind, "document");
    EXPECT_EQ (recorder.calls[0].target, manual.getFullPathName());
    recorder.calls.clear();

    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::update, {});
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_EQ (recorder.calls[0].target, companionAppPage()); // QM Harbor is not installed

    open.editor->handlePresetMenuResult (ui::presetMenuIds::showFolder, ui::PresetMenuContents::read (open.session()));
    // The list was not cleared after the update choice, so its page is still call 0 and the reveal
    // is call 1.
    ASSERT_EQ (recorder.calls.size(), 2u);
    EXPECT_EQ (recorder.calls[1].kind, "reveal");
    EXPECT_EQ (recorder.calls[1].target, presetFolder().getFullPathName());
}

TEST_F (ShellMenuTests, PresetMenuChoicesLoadFromTheListAsItWasShown)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("B"));
    ASSERT_TRUE (open.session().saveUserPreset ("C"));
    // A snapshot holding B and C. The menu's result is an index, so it has meaning only against
    // the list the user saw.
    const auto shown = ui::PresetMenuContents::read (open.session());
    ASSERT_TRUE (open.session().saveUserPreset ("A")); // sorts first from now on

    open.editor->handlePresetMenuResult (ui::presetMenuIds::firstFactory + 4, shown);
    EXPECT_EQ (open.session().getPresetName(), "Snare Snap");

    // Index 1 in the snapshot is C. A list read again now would be A, B, C, and the same index
    // would load B.
    open.editor->handlePresetMenuResult (ui::presetMenuIds::firstUser + 1, shown);
    EXPECT_EQ (open.session().getPresetName(), "C");

    // The snapshot has two user presets, so index 7 is past its end. The choice is ignored and C
    // stays loaded.
    open.editor->handlePresetMenuResult (ui::presetMenuIds::firstUser + 7, shown);
    EXPECT_EQ (open.session().getPresetName(), "C");

    // A JUCE popup menu returns 0 when it is dismissed without a choice. This and the entry for an
    // empty list must both do nothing.
    open.editor->handlePresetMenuResult (0, shown);
    open.editor->handlePresetMenuResult (ui::presetMenuIds::noUserPresets, shown);
    EXPECT_EQ (open.dialog(), nullptr);
}

//==============================================================================
TEST_F (ShellMenuTests, SaveDialogSavesUnderTheTypedNameAndOverwritesAnExistingOne)
{
    Qm11Editor open;
    open.editor->showSavePresetDialog();
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Save preset");
    EXPECT_TRUE (open.dialog()->hasField());
    EXPECT_EQ (open.dialog()->getTextField().getText(), ""); // a factory preset is loaded
    EXPECT_EQ (open.dialog()->getOkButton().getButtonText(), "Save");

    // The spaces around the name are trimmed before it becomes a file name and the preset's name.
    open.answer (true, "  Lead Vox ");
    EXPECT_EQ (open.dialog(), nullptr);
    EXPECT_EQ (presetNames(), juce::StringArray ("Lead Vox"));
    EXPECT_EQ (open.session().getPresetName(), "Lead Vox");

    // Changes the sound between the two saves, so that the file written second can be told from
    // the first.
    setPlainValue (open.processor, "input", 12.0f);
    open.editor->showSavePresetDialog();
    EXPECT_EQ (open.dialog()->getTextField().getText(), "Lead Vox");
    // The whole name is selected, so typing replaces it and pressing OK keeps it.
    EXPECT_EQ (open.dialog()->getTextField().getHighlightedText(), "Lead Vox");
    open.answer (true, "Lead Vox");
    EXPECT_EQ (open.dialog(), nullptr); // nothing asked before replacing
    EXPECT_EQ (presetNames(), juce::StringArray ("Lead Vox"));

    // Moves away from the state just saved. Without this step the 12 checked below could be the
    // value still in the processor and not the one read from the file.
    open.session().loadFactoryPreset (0);
    ASSERT_TRUE (open.session().loadUserPreset (presetFolder().getChildFile ("Lead Vox.qmpreset")));
    // getValue is normalised to 0..1, so it is converted back to the parameter's own range. The
    // tolerance allows for rounding on the way through the file.
    EXPECT_NEAR (open.processor.parameters.getParameter ("input")->convertFrom0to1 (
                     open.processor.parameters.getParameter ("input")->getValue()),
                 12.0f, 0.05f);
}

TEST_F (ShellMenuTests, BlankNameCancelAndEscapeSaveNothing)
{
    Qm11Editor open;
    open.editor->showSavePresetDialog();
    // Three spaces trim to an empty name, which closes the dialog like a cancel, with no message.
    open.answer (true, "   ");
    EXPECT_EQ (open.dialog(), nullptr);

    open.editor->showSavePresetDialog();
    open.answer (false, "Typed But Cancelled");
    EXPECT_EQ (open.dialog(), nullptr);

    open.editor->showSavePresetDialog();
    ASSERT_NE (open.dialog(), nullptr);
    open.dialog()->getTextField().setText ("Escaped", false);
    // Sends the key to the text field, where it lands while the user types, to show that the field
    // passes Escape on to the dialog. Calling finish would skip that path.
    open.dialog()->getTextField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessagesUntil ([&] { return open.dialog() == nullptr; }, 2000);
    EXPECT_EQ (open.dialog(), nullptr);

    EXPECT_TRUE (presetNames().isEmpty());
}

TEST_F (ShellMenuTests, FailedSaveTellsTheUser)
{
    Qm11Editor open;
    // A folder already holds the file name that the save needs, so the write fails without
    // changing permissions.
    ASSERT_TRUE (presetFolder().getChildFile ("Taken.qmpreset").createDirectory().wasOk());
    open.editor->showSavePresetDialog();
    open.answer (true, "Taken");

    // The save dialog has gone by now, as answer() waits for that. This is the message that
    // followed, which is why it has no field.
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_FALSE (open.dialog()->hasField());
    EXPECT_EQ (open.dialog()->getTitleText(), "Save preset");
    EXPECT_EQ (open.dialog()->getMessage(), "The preset \"Taken\" could not be saved.");
}

TEST_F (ShellMenuTests, RenameToAnotherPresetsNameShowsItsMessageAfterTheDialogClosed)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("Alpha"));
    ASSERT_TRUE (open.session().saveUserPreset ("Beta"));
    // Saving makes a preset the current one, so this is the file of "Beta".
    const auto beta = open.session().getUserPresetFile();

    open.editor->showRenamePresetDialog (beta);
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Rename preset");
    EXPECT_EQ (open.dialog()->getTextField().getText(), "Beta");
    EXPECT_EQ (open.dialog()->getOkButton().getButtonText(), "Rename");
    // The name is trimmed before it is compared: " Alpha " counts as the existing "Alpha", and the
    // message quotes it without the spaces.
    open.answer (true, " Alpha ");

    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_FALSE (open.dialog()->hasField());
    EXPECT_EQ (open.dialog()->getTitleText(), "Rename preset");
    EXPECT_EQ (open.dialog()->getMessage(), "A preset named \"Alpha\" already exists.");
    EXPECT_EQ (presetNames(), juce::StringArray ("Alpha", "Beta"));

    // Dismisses the message. The refused rename left Beta's file in place, so its path still
    // serves for the second try.
    open.answer (true);
    open.editor->showRenamePresetDialog (beta);
    open.answer (true, "Gamma");
    EXPECT_EQ (open.dialog(), nullptr);
    EXPECT_EQ (presetNames(), juce::StringArray ("Alpha", "Gamma"));
    // The renamed file was the loaded preset, so the session has to follow it to the new name.
    EXPECT_EQ (open.session().getPresetName(), "Gamma");
}

TEST_F (ShellMenuTests, RenameFromTheOptionsMenuActsOnThePresetCurrentWhenItOpened)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("First"));
    const auto first = open.session().getUserPresetFile();
    ASSERT_TRUE (open.session().saveUserPreset ("Second"));

    // "Second" is current by now, but the file passed along is the one noted when the menu opened.
    // The dialog must act on that file, not on the session's current preset.
    open.editor->handleOptionsMenuResult (ui::optionsMenuIds::renamePreset, first);
    EXPECT_EQ (open.dialog()->getTextField().getText(), "First");
    open.answer (true, "Renamed");
    EXPECT_EQ (presetNames(), juce::StringArray ("Renamed", "Second"));
}

TEST_F (ShellMenuTests, DeleteAsksThenMovesTheFileToTheTrash)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("Old"));
    // Also records which preset is current, which the delete choice acts on; no index is passed
    // for it.
    const auto shown = ui::PresetMenuContents::read (open.session());

    open.editor->handlePresetMenuResult (ui::presetMenuIds::deletePreset, shown);
    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Delete preset");
    EXPECT_EQ (open.dialog()->getMessage(), "Move \"Old\" to the Trash?");
    EXPECT_FALSE (open.dialog()->hasField());
    EXPECT_EQ (open.dialog()->getOkButton().getButtonText(), "Delete");

    open.answer (false);
    EXPECT_EQ (presetNames(), juce::StringArray ("Old"));

    // The cancel changed nothing, so the same snapshot still describes the folder.
    open.editor->handlePresetMenuResult (ui::presetMenuIds::deletePreset, shown);
    open.answer (true);
    EXPECT_EQ (open.dialog(), nullptr);
    EXPECT_TRUE (presetNames().isEmpty());
    if (platform::trashFolder() != juce::File()) // else the system's recycle bin has it
        EXPECT_TRUE (platform::trashFolder().getChildFile ("files/Old.qmpreset").existsAsFile());
}

TEST_F (ShellMenuTests, FailedDeleteTellsTheUserAndKeepsThePreset)
{
    Qm11Editor open;
    ASSERT_TRUE (open.session().saveUserPreset ("Kept"));
    const auto shown = ui::PresetMenuContents::read (open.session());
    // A default File means that there is no trash folder to block, so the failure cannot be set up
    // here.
    if (platform::trashFolder() == juce::File())
        GTEST_SKIP() << "the recycle bin here is the system's own";
    // A file where the trash folder should be: nothing can be moved there.
    ASSERT_TRUE (platform::trashFolder().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (platform::trashFolder().replaceWithText ("not a folder"));

    open.editor->handlePresetMenuResult (ui::presetMenuIds::deletePreset, shown);
    open.answer (true);

    ASSERT_NE (open.dialog(), nullptr);
    EXPECT_EQ (open.dialog()->getTitleText(), "Delete preset");
    EXPECT_EQ (open.dialog()->getMessage(), "The preset \"Kept\" could not be moved to the Trash.");
    EXPECT_EQ (presetNames(), juce::StringArray ("Kept"));
}

//==============================================================================
TEST_F (ShellMenuTests, ClosingTheEditorDropsPendingDialogAndChooserResults)
{
    Qm11Editor open;
    open.editor->showSavePresetDialog();
    open.dialog()->getTextField().setText ("Never Saved", false);
    // The result travels as a message, so it has not arrived when the next line destroys the
    // editor. Nothing may be saved when the message is finally handled.
    open.dialog()->finish (true); // its result is on its way
    open.close();
    // Gives a leftover message time to run; without pumping, the check below would pass without
    // testing anything.
    pumpMessagesFor (50);
    EXPECT_TRUE (presetNames().isEmpty());

    Qm11Editor again;
    ASSERT_TRUE (again.session().saveUserPreset ("Source"));
    const auto source = freshFolder ("late-import").getChildFile ("Late.qmpreset");
    ASSERT_TRUE (again.session().getUserPresetFile().copyFileTo (source));
    // Leaves a valid preset outside and an empty user folder, so a name found there at the end
    // could only come from the late import.
    ASSERT_TRUE (again.session().getUserPresetFile().deleteFile());

    HandingPicker picker;
    picker.keepOpen = true;
    const ui::ScopedPresetFilePicker scoped (picker);
    again.editor->handleOptionsMenuResult (ui::optionsMenuIds::importPreset, {});
    ASSERT_TRUE (picker.pending != nullptr);
    again.close();
    // Calls the callback directly, with the editor already destroyed and the processor still
    // alive. The callback has to notice that its editor is gone and import nothing.
    picker.pending (source); // the user answers after the editor went away
    pumpMessagesFor (50);
    EXPECT_TRUE (presetNames().isEmpty());
}
