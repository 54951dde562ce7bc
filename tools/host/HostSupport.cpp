/*
 * Turns a bundle path into a running plug-in instance and sets its parameters for the commands.
 * The path is checked and scanned by load, which stores a description that create then uses, so
 * load must succeed first; openInstance does both in that order. Settings are looked up by
 * parameter id or name and sent as normalised values, and flush then pushes one silent block
 * through the instance. Steps that can fail return a juce::Result, which fail turns into a message
 * and an exit code.
 */
#include "HostSupport.h"

#include <cmath>
#include <iostream>

namespace qmhost
{
// JSON spread over several lines, with at most six decimal places. It goes to standard output,
// while fail writes to standard error, so the output can be piped on its own.
void print (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, false, 6) << std::endl;
}

int fail (const juce::Result& failure, int exitCode)
{
    std::cerr << "qm-host: " << failure.getErrorMessage() << std::endl;
    return exitCode;
}

juce::Result bundleFile (const juce::String& path, juce::File& bundle)
{
    // getChildFile takes an absolute path as it is and resolves a relative one against the working
    // directory.
    bundle = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (!bundle.isDirectory() || !bundle.hasFileExtension (".vst3"))
        return juce::Result::fail ("not a VST3 bundle: " + path);
    return juce::Result::ok();
}

juce::Result moduleFileOf (const juce::File& bundle, juce::File& module)
{
#if JUCE_WINDOWS
    auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-win");
    auto modules = binaries.findChildFiles (juce::File::findFiles, false, "*.vst3");
#else
    auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    auto modules = binaries.findChildFiles (juce::File::findFiles, false, "*.so");
#endif
    // Searching a folder that does not exist yields an empty list, so this one check covers both a
    // missing platform folder and a folder without a module.
    if (modules.isEmpty())
        return juce::Result::fail ("bundle has no module: " + bundle.getFullPathName());
    module = modules.getFirst();
    return juce::Result::ok();
}

// Fills bundle and description. When the scan fails, bundle is already set but description keeps
// its earlier content.
juce::Result Host::load (const juce::String& path)
{
    if (const auto found = bundleFile (path, bundle); found.failed())
        return found;
    juce::OwnedArray<juce::PluginDescription> found;
#if JUCE_WINDOWS
    // JUCE 7's Windows VST3 hosting opens the module inside the bundle, not the bundle.
    juce::File module;
    if (const auto located = moduleFileOf (bundle, module); located.failed())
        return located;
    format.findAllTypesForFile (found, module.getFullPathName());
#else
    format.findAllTypesForFile (found, bundle.getFullPathName());
#endif
    if (found.isEmpty())
        return juce::Result::fail ("no plug-in found in " + bundle.getFullPathName());
    // Copied by value because the array deletes its descriptions on return. From a bundle with
    // several plug-ins the first one found is used.
    description = *found.getFirst();
    return juce::Result::ok();
}

juce::Result Host::create (std::unique_ptr<juce::AudioPluginInstance>& instance, double sampleRate, int blockSize)
{
    juce::String error;
    // The new instance is made before the assignment deletes the one the pointer held, so for a
    // moment both can exist. A null result is the sign of failure, with the reason in error.
    instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return juce::Result::fail ("cannot create the plug-in: " + error);
    return juce::Result::ok();
}

// A caller should declare the host before the instance pointer, so that the instance is destroyed
// first.
juce::Result openInstance (Host& host, const juce::String& path, std::unique_ptr<juce::AudioPluginInstance>& instance,
                           double sampleRate, int blockSize)
{
    if (const auto loaded = host.load (path); loaded.failed())
        return loaded;
    return host.create (instance, sampleRate, blockSize);
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

namespace
{
// Matches the exact id, or the name with its spaces removed and case ignored: "drywet" finds "Dry
// Wet". Both tests run on one parameter before the next, so an earlier name match wins over a
// later id match. Returns null when nothing matches.
juce::AudioPluginInstance::HostedParameter* findParameter (juce::AudioPluginInstance& instance,
                                                           const juce::String& id)
{
    for (auto* p : instance.getParameters())
    {
        auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p);
        if (hosted == nullptr)
            continue;
        if (hosted->getParameterID() == id || hosted->getName (1024).removeCharacters (" ").equalsIgnoreCase (id))
            return hosted;
    }
    return nullptr;
}

} // namespace

// A host only sees normalised values: choices and switches take their index, anything
// else goes through the plug-in's own text parser.
juce::Result applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = findParameter (instance, id);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter " + id);
        // The character set keeps out words such as "inf" and "nan"; isfinite stops numbers too
        // large for a double, such as 1e999. Settings applied before a refused one stay applied.
        if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE") || !std::isfinite (text.getDoubleValue()))
            return juce::Result::fail ("not a number for " + id + ": " + text);

        const float plain = (float)text.getDoubleValue();
        float normalised = 0.0f;
        // With 5 steps, index 2 becomes 2 / 4 = 0.5, and index 9 is limited to 1. Requiring more
        // than one step avoids a division by zero.
        if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
            normalised = juce::jlimit (0.0f, 1.0f, plain / (float)(parameter->getNumSteps() - 1));
        else
            normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
        parameter->setValueNotifyingHost (normalised);
    }
    return juce::Result::ok();
}

void flush (juce::AudioPluginInstance& instance, int blockSize)
{
    // Input and output share this buffer, so it needs the larger of the two channel counts, and at
    // least one channel.
    juce::AudioBuffer<float> buffer (
        juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    // A new AudioBuffer holds undefined samples; without this the block would not be silence.
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}
} // namespace qmhost
