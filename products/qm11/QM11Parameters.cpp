// QM-11's nine host parameters and its sixteen factory presets.
#include "QM11AudioProcessor.h"

#include "products/qm11/shell/ParameterFactory.h"

using Params = qm::QM11Params;

namespace
{
// Keeps one decimal, so 7 reads "7.0 dB". The time and percent texts below round to whole numbers
// instead: 62.4 reads "62 us". The unnamed int is ignored in all four.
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
} // namespace

// The ids added here are the ones the processor's constructor and the panel look up, so removing
// one breaks those lookups. Parameters added without a text function use whatever makeParameter
// does by default.
juce::AudioProcessorValueTreeState::ParameterLayout QM11AudioProcessor::createParameterLayout()
{
    using qm::makeParameter;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (Params::input, decibelsText));
    layout.add (makeParameter (Params::output, decibelsText));
    layout.add (makeParameter (Params::attack, microsecondsText));
    layout.add (makeParameter (Params::release, millisecondsText));
    layout.add (makeParameter (Params::ratio));
    layout.add (makeParameter (Params::mix, percentText));
    layout.add (makeParameter (Params::colour));
    layout.add (makeParameter (Params::meter));
    layout.add (makeParameter (Params::power));
    return layout;
}

// Expands a compact table into presets that list only the values they set, with an empty "Default"
// entry in front: fifteen rows give sixteen presets.
std::vector<qm::FactoryPreset> QM11AudioProcessor::createFactoryPresets()
{
    // Values in the order input, output, attack, release, ratio (choice index); mix and colour
    // only where a preset changes them.
    struct Row
    {
        const char* category;
        const char* name;
        float input, output, attack, release, ratio;
        // Negative works as the "not set" mark because real mix and colour values start at 0.
        float mix = -1.0f;    // -1: left at its default
        float colour = -1.0f; // -1: left at its default
    };

    // Trailing fields may be left out and then keep their -1. "Clean Control" has to spell out
    // -1.0f for mix in order to reach colour, which comes after it.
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
    // No category and no values: this preset names no parameter to change.
    presets.push_back ({{}, "Default", {}});

    for (const auto& row : rows)
    {
        qm::FactoryPreset preset{row.category, row.name, {}};
        preset.values = {{Params::input.id, row.input},
                         {Params::output.id, row.output},
                         {Params::attack.id, row.attack},
                         {Params::release.id, row.release},
                         {Params::ratio.id, row.ratio}};
        // "Parallel Smash" passes this test with 40 and ends up with six values; "Vocal Grab"
        // fails both tests and keeps five.
        if (row.mix >= 0.0f)
            preset.values.push_back ({Params::mix.id, row.mix});
        // The test includes 0 because that is a real setting, colour off, which "Clean Control"
        // uses.
        if (row.colour >= 0.0f)
            preset.values.push_back ({Params::colour.id, row.colour});
        presets.push_back (std::move (preset));
    }
    return presets;
}
