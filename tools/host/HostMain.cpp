// qm-host: loads a built VST3 bundle the way a host does and reports what it sees.
//   qm-host info BUNDLE
//   qm-host render BUNDLE IN.wav OUT.wav [--set id=plain ...] [--block N]
//   qm-host state BUNDLE [--chunk FILE]
//   qm-host save-state BUNDLE OUT [--set id=plain ...]
//   qm-host make-drums OUT.wav [--rate HZ] [--seconds S]
// Runs headless: everything happens on the main thread, which is JUCE's message thread.
#include "HostCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr const char* usage =
    "usage: qm-host info BUNDLE | render BUNDLE IN.wav OUT.wav [--set id=plain ...] [--block N] | "
    "state BUNDLE [--chunk FILE] | save-state BUNDLE OUT [--set id=plain ...] | "
    "make-drums OUT.wav [--rate HZ] [--seconds S]";

bool parseOptions (const juce::StringArray& raw, qmhost::Arguments& args, juce::String& error)
{
    for (int i = 0; i < raw.size(); ++i)
    {
        const auto& a = raw[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= raw.size())
                return {};
            return raw[++i];
        };

        if (a == "--set")
        {
            auto v = value();
            if (!v.containsChar ('=') || v.startsWithChar ('='))
                return (error = "--set needs id=value"), false;
            args.settings.add (v);
        }
        else if (a == "--block")
        {
            auto v = value();
            if (!v.containsOnly ("0123456789") || v.isEmpty() || v.getIntValue() < 1 || v.getIntValue() > 65536)
                return (error = "--block needs a size from 1 to 65536"), false;
            args.blockSize = v.getIntValue();
        }
        else if (a == "--rate")
        {
            auto v = value();
            if (!v.containsOnly ("0123456789") || v.isEmpty() || v.getIntValue() < 8000 || v.getIntValue() > 384000)
                return (error = "--rate needs a rate from 8000 to 384000"), false;
            args.sampleRate = v.getIntValue();
        }
        else if (a == "--seconds")
        {
            auto v = value();
            if (!v.containsOnly ("0123456789.") || v.isEmpty() || v.getDoubleValue() <= 0.0 ||
                v.getDoubleValue() > 600.0)
                return (error = "--seconds needs a duration from 0 to 600"), false;
            args.seconds = v.getDoubleValue();
        }
        else if (a == "--chunk")
        {
            args.chunkFile = value();
            if (args.chunkFile.isEmpty())
                return (error = "--chunk needs a file"), false;
        }
        else if (a.startsWith ("--"))
            return (error = "unknown option " + a), false;
        else
            args.positional.add (a);
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray raw;
    for (int i = 1; i < argc; ++i)
        raw.add (juce::String::fromUTF8 (argv[i]));

    if (raw.isEmpty())
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    const auto command = raw[0];
    raw.remove (0);

    qmhost::Arguments args;
    juce::String error;
    if (!parseOptions (raw, args, error))
    {
        std::cerr << "qm-host: " << error << std::endl;
        return 2;
    }

    const std::pair<const char*, std::pair<int, int (*) (const qmhost::Arguments&)>> commands[] = {
        {"info", {1, qmhost::info}},
        {"render", {3, qmhost::render}},
        {"state", {1, qmhost::state}},
        {"save-state", {2, qmhost::saveState}},
        {"make-drums", {1, qmhost::makeDrums}},
    };

    for (const auto& [name, entry] : commands)
    {
        if (command != name)
            continue;
        if (args.positional.size() != entry.first)
        {
            std::cerr << "qm-host: " << name << " takes " << entry.first << " argument(s); " << usage << std::endl;
            return 2;
        }
        juce::ScopedJuceInitialiser_GUI juce;
        return entry.second (args);
    }

    std::cerr << "qm-host: unknown command " << command << "; " << usage << std::endl;
    return 2;
}
