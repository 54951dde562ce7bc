#pragma once
// What every qm-host command uses: loading a bundle, creating instances, setting parameters and
// printing results.
#include "HostCommands.h"

#include <memory>

namespace qmhost
{
void print (const juce::var& value);
int fail (const Failure& failure);

/** A VST3 bundle folder given on the command line; throws when it is none. */
juce::File bundleFile (const juce::String& path);
/** The module (shared library) inside a bundle. */
juce::File moduleFileOf (const juce::File& bundle);

/** The format object keeps the module loaded; it must outlive every instance. */
struct Host
{
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    juce::File bundle;

    explicit Host (const juce::String& path);
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512);
};

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

/** "id=plain" settings, as a host sets them: normalised, through the plug-in's own parser. */
void applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings);

/** One block of silence, so the plug-in's processor has seen every parameter change. */
void flush (juce::AudioPluginInstance& instance, int blockSize = 512);
} // namespace qmhost
