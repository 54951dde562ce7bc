// qm-host: loads a built VST3 bundle the way a host does and reports what it sees.
//   qm-host info BUNDLE
//   qm-host render BUNDLE IN.wav OUT.wav [--set id=plain ...] [--block N] [--bypass-at S ...]
//   qm-host state BUNDLE [--chunk FILE]
//   qm-host save-state BUNDLE OUT [--set id=plain ...]
//   qm-host make-drums OUT.wav [--rate HZ] [--seconds S]
//   qm-host make-tone OUT.wav [--rate HZ] [--seconds S] [--freq HZ]
//   qm-host snapshot BUNDLE OUT.png [--width W] [--drawer] [--set id=plain ...]
//   qm-host editor BUNDLE [--width W] [--drawer] [--seconds S] [--cycles N] [--automate] [--resize]
//                  [--set id=plain ...]
// Runs headless: everything happens on the main thread, which is JUCE's message thread.
#include "HostCommands.h"
#include "platform/Console.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// main prints this text when there are no arguments, the command is unknown or the count of
// positional arguments is wrong. A bad option gets its own message from parseOptions instead.
constexpr const char* usage =
    "usage: qm-host info BUNDLE | render BUNDLE IN.wav OUT.wav [--set id=plain ...] [--block N] [--bypass-at S ...] | "
    "state BUNDLE [--chunk FILE] | save-state BUNDLE OUT [--set id=plain ...] | "
    "make-drums OUT.wav [--rate HZ] [--seconds S] | make-tone OUT.wav [--rate HZ] [--seconds S] [--freq HZ] | snapshot BUNDLE OUT.png [--width W] [--drawer] [--set id=plain ...] | "
    "editor BUNDLE [--width W] [--drawer] [--seconds S] [--cycles N] [--automate] [--resize] [--set id=plain ...]";

/** A whole number from low to high, or false. */
bool wholeNumber (const juce::String& text, int low, int high, int& value)
{
    // Digits alone are accepted, so a sign, a space or a decimal point is refused. At most nine
    // digits keep the number at 999999999 or below, which fits an int, so the conversion cannot
    // overflow.
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 9)
        return false;
    // Written before the range check: for 70000 with a high of 65536 the variable already holds
    // 70000 when false comes back. A caller must drop the value on false, as parseOptions does by
    // failing.
    value = text.getIntValue();
    return value >= low && value <= high;
}

// Options and positional arguments may be mixed in any order. A repeated option replaces its
// earlier value, except --set and --bypass-at, which collect. Options are not tied to a command
// here, so one that the chosen command does not use still has to be well formed. The first error
// ends the parse.
juce::Result parseOptions (const juce::StringArray& raw, qmhost::Arguments& args)
{
    for (int i = 0; i < raw.size(); ++i)
    {
        const auto& a = raw[i];
        // Captures i by reference and moves it on, so the loop does not meet the value again as a
        // positional argument. After the last argument it returns an empty string, which the check
        // of each option using it rejects.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= raw.size())
                return {};
            return raw[++i];
        };

        if (a == "--set")
        {
            auto v = value();
            // The id before the first "=" must not be empty. "gain=" passes here, and
            // applySettings later refuses its empty value.
            if (!v.containsChar ('=') || v.startsWithChar ('='))
                return juce::Result::fail ("--set needs id=value");
            args.settings.add (v);
        }
        else if (a == "--block")
        {
            if (!wholeNumber (value(), 1, 65536, args.blockSize))
                return juce::Result::fail ("--block needs a size from 1 to 65536");
        }
        else if (a == "--rate")
        {
            // Read into an int first because sampleRate is a double, and so that a refused rate
            // leaves the default in place.
            int rate = 0;
            if (!wholeNumber (value(), 8000, 384000, rate))
                return juce::Result::fail ("--rate needs a rate from 8000 to 384000");
            args.sampleRate = rate;
        }
        else if (a == "--bypass-at")
        {
            auto v = value();
            // containsOnly is true for an empty string, hence the separate test. Without a minus
            // sign among the allowed characters the time cannot be negative, so just the upper
            // limit is compared.
            if (!v.containsOnly ("0123456789.") || v.isEmpty() || v.getDoubleValue() > 600.0)
                return juce::Result::fail ("--bypass-at needs a time from 0 to 600 seconds");
            // Times are kept in command line order, neither sorted nor stripped of duplicates.
            args.bypassSwitches.add (v.getDoubleValue());
        }
        else if (a == "--freq")
        {
            auto v = value();
            if (!v.containsOnly ("0123456789.") || v.isEmpty() || v.getDoubleValue() < 1.0 ||
                v.getDoubleValue() > 20000.0)
                return juce::Result::fail ("--freq needs a frequency from 1 to 20000");
            args.frequency = v.getDoubleValue();
        }
        else if (a == "--seconds")
        {
            auto v = value();
            if (!v.containsOnly ("0123456789.") || v.isEmpty() || v.getDoubleValue() <= 0.0 ||
                v.getDoubleValue() > 600.0)
                return juce::Result::fail ("--seconds needs a duration from 0 to 600");
            args.seconds = v.getDoubleValue();
            // Lets a command tell an explicit "--seconds 4" from the default of 4.0.
            args.secondsGiven = true;
        }
        else if (a == "--width")
        {
            // The lower limit of 1 keeps 0 free to mean that no width was given.
            if (!wholeNumber (value(), 1, 8192, args.width))
                return juce::Result::fail ("--width needs a width from 1 to 8192");
        }
        else if (a == "--cycles")
        {
            if (!wholeNumber (value(), 1, 10000, args.cycles))
                return juce::Result::fail ("--cycles needs a count from 1 to 10000");
        }
        else if (a == "--drawer")
            args.drawer = true;
        else if (a == "--automate")
            args.automate = true;
        else if (a == "--resize")
            args.resize = true;
        else if (a == "--chunk")
        {
            args.chunkFile = value();
            if (args.chunkFile.isEmpty())
                return juce::Result::fail ("--chunk needs a file");
        }
        else if (a.startsWith ("--"))
            return juce::Result::fail ("unknown option " + a);
        else
            args.positional.add (a);
    }
    return juce::Result::ok();
}
} // namespace

int main (int argc, char** argv)
{
    // From here on argc and argv refer to this object's values. The fromUTF8 calls below depend on
    // them being UTF-8.
    qm::platform::Utf8Arguments utf8Arguments (argc, argv);
    argc = utf8Arguments.count();
    argv = utf8Arguments.values();
    juce::StringArray raw;
    for (int i = 1; i < argc; ++i)
        raw.add (juce::String::fromUTF8 (argv[i]));

    if (raw.isEmpty())
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    // A copy, not a reference, because removing the first element shifts the array beneath it. The
    // command has to be the first word; an option placed before it would be taken for the command.
    const auto command = raw[0];
    raw.remove (0);

    qmhost::Arguments args;
    // Options are parsed before the command is looked up, so a bad option is reported even when
    // the command is unknown too.
    if (const auto parsed = parseOptions (raw, args); parsed.failed())
    {
        std::cerr << "qm-host: " << parsed.getErrorMessage() << std::endl;
        return 2;
    }

    // Each number is the exact count of positional arguments after the command: render takes 3,
    // for BUNDLE, IN.wav and OUT.wav. A new command needs a row here and its place in the usage
    // text.
    const std::pair<const char*, std::pair<int, int (*) (const qmhost::Arguments&)>> commands[] = {
        {"info", {1, qmhost::info}},
        {"render", {3, qmhost::render}},
        {"state", {1, qmhost::state}},
        {"save-state", {2, qmhost::saveState}},
        {"make-drums", {1, qmhost::makeDrums}},
        {"make-tone", {1, qmhost::makeTone}},
        {"snapshot", {2, qmhost::snapshot}},
        {"editor", {1, qmhost::editor}},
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
        // Created after the argument checks, so a usage error ends without starting JUCE. It lives
        // until the command has returned, and the thread that creates it becomes the message
        // thread.
        juce::ScopedJuceInitialiser_GUI juce;
        return entry.second (args);
    }

    std::cerr << "qm-host: unknown command " << command << "; " << usage << std::endl;
    return 2;
}
