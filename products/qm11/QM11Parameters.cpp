// QM-11's nine host parameters and its sixteen factory presets.
#include "QM11AudioProcessor.h"

namespace
{
juce::String decibelsText (float v, int)
{
    return juce::String (v, 1) + " dB";
}
juce::String microsecondsText (float v, int)
{
    return juce::String (juce::roundToInt (v)) + " us";
}
juce::String millisecondsText (float v, int)
{
    return juce::String (juce::roundToInt (v)) + " ms";
}
juce::String percentText (float v, int)
{
    return juce::String (juce::roundToInt (v)) + " %";
}

juce::NormalisableRange<float> rangeCentredAt (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end, 0.0f, 1.0f);
    range.setSkewForCentre (centre);
    return range;
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           juce::NormalisableRange<float> range, float defaultValue,
                                                           const char* label, juce::String (*text) (float, int))
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (text));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QM11AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParameter ("input", "Input", {-20.0f, 40.0f, 0.1f, 1.0f}, 0.0f, "dB", decibelsText));
    layout.add (floatParameter ("output", "Output", {-40.0f, 20.0f, 0.1f, 1.0f}, 0.0f, "dB", decibelsText));
    layout.add (
        floatParameter ("attack", "Attack", rangeCentredAt (20.0f, 800.0f, 150.0f), 200.0f, "us", microsecondsText));
    layout.add (
        floatParameter ("release", "Release", rangeCentredAt (50.0f, 1100.0f, 300.0f), 300.0f, "ms", millisecondsText));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{"ratio", 1}, "Ratio", juce::StringArray{"4:1", "8:1", "12:1", "20:1", "All"}, 0));
    layout.add (floatParameter ("mix", "Mix", {0.0f, 100.0f, 0.1f, 1.0f}, 100.0f, "%", percentText));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"colour", 1}, "Colour", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"meter", 1}, "Meter",
                                                              juce::StringArray{"GR", "+8", "+4", "Off"}, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"power", 1}, "Power", true));
    return layout;
}

std::vector<qm::FactoryPreset> QM11AudioProcessor::createFactoryPresets()
{
    // Values in the order input, output, attack, release, ratio (choice index); mix and colour
    // only where a preset changes them.
    struct Row
    {
        const char* category;
        const char* name;
        float input, output, attack, release, ratio;
        float mix = -1.0f;    // -1: left at its default
        float colour = -1.0f; // -1: left at its default
    };

    static const Row rows[] = {
        {"Vocals", "Vocal Forward", 1.0f, 8.0f, 250.0f, 350.0f, 0},
        {"Vocals", "Vocal Grab", 7.0f, 6.0f, 60.0f, 180.0f, 1},
        {"Vocals", "Rap Vocal", 10.5f, 4.5f, 40.0f, 120.0f, 2},
        {"Drums", "Snare Snap", 3.5f, 5.5f, 800.0f, 80.0f, 0},
        {"Drums", "Kick Punch", 2.5f, 6.5f, 600.0f, 150.0f, 1},
        {"Drums", "Room Smash", 17.0f, 0.0f, 20.0f, 60.0f, 4},
        {"Drums", "Parallel Smash", 16.5f, 2.0f, 20.0f, 80.0f, 4, 40.0f},
        {"Bass", "Bass Grip", -1.0f, 7.5f, 400.0f, 300.0f, 1},
        {"Bass", "Bass Even", 1.5f, 7.0f, 200.0f, 500.0f, 2},
        {"Bus", "Drum Bus Punch", -3.0f, 9.0f, 700.0f, 200.0f, 0, 60.0f},
        {"Bus", "Mix Bite", -5.0f, 11.0f, 500.0f, 400.0f, 0, 50.0f},
        {"Instruments", "Guitar Sustain", 4.5f, 7.5f, 300.0f, 600.0f, 2},
        {"Instruments", "Piano Control", -3.0f, 10.5f, 400.0f, 450.0f, 0},
        {"Limiting", "Peak Catcher", -3.0f, 7.5f, 20.0f, 100.0f, 3},
        {"Clean", "Clean Control", 1.5f, 8.0f, 250.0f, 350.0f, 0, -1.0f, 0.0f},
    };

    std::vector<qm::FactoryPreset> presets;
    presets.push_back ({{}, "Default", {}});

    for (const auto& row : rows)
    {
        qm::FactoryPreset preset{row.category, row.name, {}};
        preset.values = {{"input", row.input},
                         {"output", row.output},
                         {"attack", row.attack},
                         {"release", row.release},
                         {"ratio", row.ratio}};
        if (row.mix >= 0.0f)
            preset.values.push_back ({"mix", row.mix});
        if (row.colour >= 0.0f)
            preset.values.push_back ({"colour", row.colour});
        presets.push_back (std::move (preset));
    }
    return presets;
}
