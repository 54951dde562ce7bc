// The toolbar's preset menu, the options menu and the preset dialogs. The menus themselves are
// built by PresetMenu and OptionsMenu; here they are shown and what the user chose is carried
// out. Every callback holds a safe pointer to the Shell, so a menu, chooser or dialog that
// outlives the editor does nothing.
#include "Shell.h"

#include <platform/Folders.h>
#include <platform/Launcher.h>
#include <plugin/ui/OptionsMenu.h>
#include <plugin/ui/PresetFilePicker.h>

namespace qm::ui
{
namespace
{
using SafeShell = juce::Component::SafePointer<Shell>;

// Cancelling and confirming a name of nothing but blanks both count as no answer. Only this test
// trims: the callers pass the text on as it was typed.
bool isNameGiven (bool confirmed, const juce::String& text)
{
    return confirmed && text.trim().isNotEmpty();
}
} // namespace

//==============================================================================
void Shell::showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
{
    // A menu window takes its look from the menu, not from the component it opens at; its
    // sub-menus take the look of the window they open from.
    menu.setLookAndFeel (&chrome);
    // The flag is raised before the menu appears, and showMenuAsync returns at once, so the
    // callback has to lower it. JUCE also calls back with 0 when the menu is dismissed without a
    // choice, which is why both callers clear the flag before they look at the id.
    menuOpen = true;
    menu.showMenuAsync (options, std::move (onResult));
}

void Shell::showPresetMenu()
{
    // The contents are read once and shared by the menu and its callback. User preset ids are
    // positions in this list, so the answer is resolved against the list the user saw, even if
    // preset files come or go while the menu is open.
    auto contents = std::make_shared<const PresetMenuContents> (PresetMenuContents::read (*session));
    auto& field = getButton (ToolButton::presetField);
    showMenu (
        buildPresetMenu (*contents),
        juce::PopupMenu::Options().withTargetComponent (&field).withMinimumWidth (field.getWidth()),
        [safe = SafeShell (this), contents] (int id) {
            if (safe == nullptr)
                return;
            safe->menuOpen = false;
            safe->handlePresetMenuResult (id, *contents);
        });
}

void Shell::handlePresetMenuResult (int id, const PresetMenuContents& captured)
{
    // The ranges are tested from the top down, which needs firstUser above firstFactory and both
    // above the single commands. An id of firstUser + 2 loads userPresetFiles[2], and firstFactory
    // + 2 loads factory preset 2. The 0 of a dismissed menu matches no branch.
    if (id >= presetMenuIds::firstUser)
        session->loadUserPreset (captured.userPresetFiles[id - presetMenuIds::firstUser]);
    else if (id >= presetMenuIds::firstFactory)
        session->loadFactoryPreset (id - presetMenuIds::firstFactory);
    else if (id == presetMenuIds::saveAs)
        showSavePresetDialog();
    else if (id == presetMenuIds::deletePreset)
        showDeletePresetDialog (captured.userPresetFile);
    else if (id == presetMenuIds::showFolder)
        revealPresetFolder (*session);
}

void Shell::showSavePresetDialog()
{
    juce::String name;
    juce::File file;
    {
        // Name and file are copied under one hold of the session lock, so they belong to the same
        // preset. The lock is released before the dialog is built.
        const juce::ScopedLock sl (session->getLock());
        name = session->getPresetName();
        file = session->getUserPresetFile();
    }

    showDialog (createDialog ("Save preset", {}, true, initialSaveName (name, file), "Save",
                              [] (Shell& shell, bool confirmed, const juce::String& text) {
                                  if (!isNameGiven (confirmed, text))
                                      return;
                                  // A save that fails silently would lose the user's work.
                                  if (!shell.session->saveUserPreset (text))
                                      shell.showMessage ("Save preset", saveFailedMessage (text));
                              }));
}

// The file is captured by value, so the rename goes to the preset the dialog was opened for even
// if another one is loaded before the user answers.
void Shell::showRenamePresetDialog (const juce::File& presetFile)
{
    showDialog (createDialog ("Rename preset", {}, true, presetFile.getFileNameWithoutExtension(), "Rename",
                              [presetFile] (Shell& shell, bool confirmed, const juce::String& text) {
                                  if (isNameGiven (confirmed, text)
                                      && !shell.session->renameUserPreset (presetFile, text))
                                      shell.showMessage ("Rename preset", renameRefusedMessage (text));
                              }));
}

// The callback ignores the text, as only the confirmation counts. Its own copy of the file keeps
// the deletion on the preset the question was made from.
void Shell::showDeletePresetDialog (const juce::File& presetFile)
{
    showDialog (createDialog ("Delete preset", deletePresetQuestion (presetFile), false, {}, "Delete",
                              [presetFile] (Shell& shell, bool confirmed, const juce::String&) {
                                  if (confirmed && !shell.session->deleteUserPreset (presetFile))
                                      shell.showMessage ("Delete preset", deleteFailedMessage (presetFile));
                              }));
}

//==============================================================================
void Shell::showOptionsMenu()
{
    refreshUpdateNotice(); // the dot and tooltip follow what the menu is about to offer

    OptionsMenuState state;
    state.productName = config.productName;
    state.availableVersion = updateNotice.checkForUpdate();
    state.sizes = {config.defaultWidth, config.minWidth, config.maxWidth};
    state.currentWidth = getWidth();
    state.clipboardText = juce::SystemClipboard::getTextFromClipboard();
    state.readSession (*session);
    state.hasManual = manualFile() != juce::File();

    // state ends with this method while the menu answers later, so the callback takes a copy of
    // the one field it needs, the user preset file as it was at opening.
    showMenu (
        buildOptionsMenu (state), juce::PopupMenu::Options().withTargetComponent (&getButton (ToolButton::optionsButton)),
        [safe = SafeShell (this), userPresetFile = state.userPresetFile] (int id) {
            if (safe == nullptr)
                return;
            safe->menuOpen = false;
            safe->handleOptionsMenuResult (id, userPresetFile);
        });
}

void Shell::handleOptionsMenuResult (int id, const juce::File& userPresetFileAtOpening)
{
    using namespace optionsMenuIds;
    // Ids above sizeBase stand for window widths and must be caught before the switch, so every
    // command id has to be sizeBase or lower.
    if (id > sizeBase)
    {
        // Rebuilt from the same three config values that showOptionsMenu passed to the menu, so an
        // id turns back into the width it was offered for.
        setEditorWidth (WindowSizes{config.defaultWidth, config.minWidth, config.maxWidth}.widthForItem (id));
        return;
    }

    switch (id)
    {
        case storeWindowSize: session->setGlobalSetting ("width", getWidth()); break;
        case copySettings: juce::SystemClipboard::copyTextToClipboard (session->getStateAsText()); break;
        // The clipboard is read again here, so what gets pasted is its content at the moment of
        // the choice and not the text the menu was built with.
        case pasteSettings: session->pasteState (juce::SystemClipboard::getTextFromClipboard()); break;
        case importPreset: chooseFileToImport(); break;
        case renamePreset: showRenamePresetDialog (userPresetFileAtOpening); break;
        case useForNewInstances: session->setCurrentAsDefaultPreset(); break;
        case clearDefaultPreset: session->clearDefaultPreset(); break;
        case userManual:
            // The path is looked up again, since the manual may have gone since the menu was
            // built; then nothing is opened.
            if (const auto manual = manualFile(); manual.existsAsFile())
                platform::launcher().openDocument (manual.getFullPathName());
            break;
        case mouseAndKeyboard: showMessage ("Mouse and keyboard", mouseAndKeyboardText()); break;
        case about: showMessage (aboutTitle (config.productName), aboutText (config.productName, config.versionText)); break;
        case update: openCompanionApp(); break;
        default: break;
    }
}

void Shell::chooseFileToImport()
{
    presetFilePicker().pickPresetFile (fileChooser, importChooserTitle (config.productName),
                                       "*" + juce::String (".qmpreset"), [safe = SafeShell (this)] (const juce::File& file) {
                                           if (safe != nullptr)
                                               safe->importPresetFile (file);
                                       });
}

void Shell::importPresetFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return; // cancelled
    if (!session->importPresetFile (chosen))
        showMessage ("Import preset", importRefusedMessage (config.productName));
}

juce::File Shell::manualFile() const
{
    return findManual (platform::currentModuleFile(), config.productName);
}
} // namespace qm::ui
