// QM-33's eight host parameters and its seventeen factory presets.
#include "QM33AudioProcessor.h"

namespace
{
// Values sit on a grid of hundredths, but as floats many lie just below their decimal value (0.05
// is held as 0.0499999...), so formatting the float would show 0.0. Round the grid value instead,
// halves away from zero.
juce::String oneDecimalText (float v, int)
{
    const int hundredths = juce::roundToInt ((double)v * 100.0);
    const int tenths = (hundredths + (hundredths < 0 ? -5 : 5)) / 10;
    return juce::String ((double)tenths / 10.0, 1);
}
juce::String percentText (float v, int)
{
    return juce::String (juce::roundToInt (v)) + " %";
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float step,
                                                           float defaultValue, const char* label,
                                                           juce::String (*text) (float, int))
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>{0.0f, 100.0f, step, 1.0f}, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (text));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QM33AudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParameter ("peakReduction", "Peak Reduction", 0.01f, 0.0f, "", oneDecimalText));
    layout.add (floatParameter ("gain", "Gain", 0.01f, 30.0f, "", oneDecimalText));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"mode", 1}, "Mode",
                                                              juce::StringArray{"Compress", "Limit"}, 0));
    layout.add (floatParameter ("emphasis", "Emphasis", 0.1f, 50.0f, "", oneDecimalText));
    layout.add (floatParameter ("mix", "Mix", 0.1f, 100.0f, "%", percentText));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"colour", 1}, "Colour", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"meter", 1}, "Meter",
                                                              juce::StringArray{"Output +10", "GR", "Output +4"}, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"power", 1}, "Power", true));
    return layout;
}

std::vector<qm::FactoryPreset> QM33AudioProcessor::createFactoryPresets()
{
    // Each preset lists only what differs from the defaults; "power" and "meter" are never set.
    return {
        {{}, "Default", {}},
        {"Vocals", "Vocal Leveler", {{"peakReduction", 48.0f}, {"gain", 38.0f}}},
        {"Vocals", "Vocal Upfront", {{"peakReduction", 63.0f}, {"gain", 45.0f}, {"emphasis", 62.0f}}},
        {"Vocals", "Gentle Vocal", {{"peakReduction", 36.0f}, {"gain", 32.0f}}},
        {"Vocals", "Vocal Limit", {{"peakReduction", 54.0f}, {"gain", 41.0f}, {"mode", 1.0f}}},
        {"Bass", "Bass Even", {{"peakReduction", 34.0f}, {"gain", 31.0f}, {"emphasis", 25.0f}}},
        {"Bass", "Bass Sustain", {{"peakReduction", 44.0f}, {"gain", 37.0f}, {"emphasis", 30.0f}, {"mode", 1.0f}}},
        {"Drums", "Room Squash", {{"peakReduction", 65.0f}, {"gain", 51.5f}, {"mode", 1.0f}}},
        {"Drums", "Parallel Drums", {{"peakReduction", 65.0f}, {"gain", 52.0f}, {"mode", 1.0f}, {"mix", 45.0f}}},
        {"Drums", "Snare Body", {{"peakReduction", 38.5f}, {"gain", 36.0f}, {"emphasis", 40.0f}}},
        {"Bus", "Mix Glue", {{"peakReduction", 24.0f}, {"gain", 28.5f}, {"emphasis", 40.0f}}},
        {"Bus", "Parallel Bus", {{"peakReduction", 59.5f}, {"gain", 44.5f}, {"mix", 35.0f}}},
        {"Instruments", "Acoustic Guitar", {{"peakReduction", 40.0f}, {"gain", 36.5f}, {"emphasis", 60.0f}}},
        {"Instruments", "Piano Smooth", {{"peakReduction", 34.5f}, {"gain", 33.5f}}},
        {"Instruments", "Pad Leveler", {{"peakReduction", 50.0f}, {"gain", 41.0f}}},
        {"Clean", "Clean Leveler", {{"peakReduction", 48.0f}, {"gain", 38.0f}, {"colour", 0.0f}}},
        {"Clean", "Clean Limit", {{"peakReduction", 60.5f}, {"gain", 43.5f}, {"mode", 1.0f}, {"colour", 0.0f}}},
    };
}
