#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qmhost
{
/** The module's VST3 factory as a host reads it: factory info, every class with its id and
    category, and which of the module entry points are exported. Reads the module that JUCE's
    hosting code has already loaded (and initialised) into `factory`. */
juce::Result readFactory (const juce::File& moduleFile, juce::var& factory);

/** The latency the plug-in's VST3 audio processor reports now (what a host re-reads when the
    plug-in announces a latency change), or -1 when it cannot be asked. */
int readLatency (juce::AudioPluginInstance& instance);
} // namespace qmhost
