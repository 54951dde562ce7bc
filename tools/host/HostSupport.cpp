#include "HostSupport.h"

#include <cmath>
#include <iostream>

namespace qmhost
{
void print (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, false, 6) << std::endl;
}

int fail (const Failure& failure)
{
    std::cerr << "qm-host: " << failure.message << std::endl;
    return failure.exitCode;
}

juce::File bundleFile (const juce::String& path)
{
    auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (!bundle.isDirectory() || !bundle.hasFileExtension (".vst3"))
        throw Failure{"not a VST3 bundle: " + path, 1};
    return bundle;
}

juce::File moduleFileOf (const juce::File& bundle)
{
#if JUCE_WINDOWS
    auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-win");
    auto modules = binaries.findChildFiles (juce::File::findFiles, false, "*.vst3");
#else
    auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    auto modules = binaries.findChildFiles (juce::File::findFiles, false, "*.so");
#endif
    if (modules.isEmpty())
        throw Failure{"bundle has no module: " + bundle.getFullPathName(), 1};
    return modules.getFirst();
}

Host::Host (const juce::String& path)
    : bundle (bundleFile (path))
{
    juce::OwnedArray<juce::PluginDescription> found;
#if JUCE_WINDOWS
    // JUCE 7's Windows VST3 hosting opens the module inside the bundle, not the bundle.
    format.findAllTypesForFile (found, moduleFileOf (bundle).getFullPathName());
#else
    format.findAllTypesForFile (found, bundle.getFullPathName());
#endif
    if (found.isEmpty())
        throw Failure{"no plug-in found in " + bundle.getFullPathName(), 1};
    description = *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> Host::create (double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        throw Failure{"cannot create the plug-in: " + error, 1};
    return instance;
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
void applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = findParameter (instance, id);
        if (parameter == nullptr)
            throw Failure{"unknown parameter " + id, 2};
        if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE") || !std::isfinite (text.getDoubleValue()))
            throw Failure{"not a number for " + id + ": " + text, 2};

        const float plain = (float)text.getDoubleValue();
        float normalised = 0.0f;
        if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
            normalised = juce::jlimit (0.0f, 1.0f, plain / (float)(parameter->getNumSteps() - 1));
        else
            normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
        parameter->setValueNotifyingHost (normalised);
    }
}

void flush (juce::AudioPluginInstance& instance, int blockSize)
{
    juce::AudioBuffer<float> buffer (
        juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}
} // namespace qmhost
