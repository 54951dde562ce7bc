#pragma once
// What every qm-host command uses: loading a bundle, creating instances, setting parameters and
// printing results.
#include "HostCommands.h"

#include <memory>

namespace qmhost
{
void print (const juce::var& value);

/** A bad command line (an unknown parameter, a value that is no number) exits with this. */
constexpr int usageExitCode = 2;
/** Ends a command on a failed step: its message on standard error; returns the exit code. */
int fail (const juce::Result& failure, int exitCode = 1);

/** The VST3 bundle folder given on the command line. */
juce::Result bundleFile (const juce::String& path, juce::File& bundle);
/** The module (shared library) inside a bundle. */
juce::Result moduleFileOf (const juce::File& bundle, juce::File& module);

/** The format object keeps the module loaded; it must outlive every instance. */
struct Host
{
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    juce::File bundle;

    /** Finds the plug-in in the bundle at `path`. */
    juce::Result load (const juce::String& path);
    juce::Result create (std::unique_ptr<juce::AudioPluginInstance>& instance, double sampleRate = 48000.0,
                         int blockSize = 512);
};

/** The bundle at `path` loaded into `host` and one instance of its plug-in made. */
juce::Result openInstance (Host& host, const juce::String& path, std::unique_ptr<juce::AudioPluginInstance>& instance,
                           double sampleRate = 48000.0, int blockSize = 512);

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

/** "id=plain" settings, as a host sets them: normalised, through the plug-in's own parser. A failure
    is a usage error. */
juce::Result applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings);

/** One block of silence, so the plug-in's processor has seen every parameter change. */
void flush (juce::AudioPluginInstance& instance, int blockSize = 512);
} // namespace qmhost
