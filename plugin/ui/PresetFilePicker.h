#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qm::ui
{
/** Asks the user for one preset file to open. The process-wide picker shows the operating
    system's file chooser; tests put one in its place that hands a file straight in. */
class PresetFilePicker
{
public:
    using Done = std::function<void (const juce::File&)>;

    virtual ~PresetFilePicker() = default;

    /** Starts the question and returns at once; done later gets the file, or an empty File when
        the user cancelled. A chooser it creates goes into holder, whose owner keeps it alive
        while it is open and so also ends it. */
    virtual void pickPresetFile (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                                 const juce::String& filePattern, Done done) = 0;
};

/** The picker in use: the system one unless a ScopedPresetFilePicker replaced it. */
PresetFilePicker& presetFilePicker();

class ScopedPresetFilePicker
{
public:
    explicit ScopedPresetFilePicker (PresetFilePicker& replacement);
    ~ScopedPresetFilePicker();

private:
    PresetFilePicker* previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedPresetFilePicker)
};
} // namespace qm::ui
