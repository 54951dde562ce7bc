/*
 * Keeps one process-wide pointer to the picker in use, so callers reach a file chooser only
 * through presetFilePicker(). A scoped replacement saves the pointer it found and puts it back
 * when it ends, so nested replacements must end in reverse order of creation.
 */
#include "PresetFilePicker.h"

namespace qm::ui
{
namespace
{
class SystemPresetFilePicker final : public PresetFilePicker
{
public:
    void pickPresetFile (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                         const juce::String& filePattern, Done done) override
    {
        // The assignment deletes a chooser still in holder, which ends that one before the new one
        // is launched.
        holder = std::make_unique<juce::FileChooser> (title, juce::File(), filePattern);
        holder->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
    }
};

PresetFilePicker*& currentPicker()
{
    static SystemPresetFilePicker systemPicker;
    static PresetFilePicker* current = &systemPicker;
    return current;
}
} // namespace

PresetFilePicker& presetFilePicker()
{
    return *currentPicker();
}

ScopedPresetFilePicker::ScopedPresetFilePicker (PresetFilePicker& replacement)
    : previous (currentPicker())
{
    currentPicker() = &replacement;
}

ScopedPresetFilePicker::~ScopedPresetFilePicker()
{
    currentPicker() = previous;
}
} // namespace qm::ui
