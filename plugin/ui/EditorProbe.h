#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qm::ui
{
class Shell;

/** The plug-in side of the tools' editor probe (EditorProbeInterface.h): a processor answers
    queryInterface for it through this object. */
class EditorProbe
{
public:
    explicit EditorProbe (juce::AudioProcessor& processor);
    ~EditorProbe();

    /** queryInterface for the probe: fills obj and returns 0 for its id, else -1. */
    int queryInterface (const char* iid, void** obj);

private:
    class Interface;
    std::unique_ptr<Interface> probe;
};
} // namespace qm::ui
