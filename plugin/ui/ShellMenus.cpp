// The toolbar's menus and the preset dialogs. Until the menus are built the preset field and the
// options button open nothing.
#include "Shell.h"

namespace qm::ui
{
void Shell::showPresetMenu() {}

void Shell::handlePresetMenuResult (int) {}

void Shell::showSavePresetDialog() {}

void Shell::showRenamePresetDialog (const juce::File&) {}

void Shell::showOptionsMenu()
{
    // The options menu asks the update notice afresh whenever it opens.
    refreshUpdateNotice();
}

void Shell::handleOptionsMenuResult (int) {}

void Shell::importPresetFile (const juce::FileChooser&) {}

juce::File Shell::manualFile() const
{
    return {};
}
} // namespace qm::ui
