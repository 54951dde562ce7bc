// QM-33's eight host parameters and its seventeen factory presets.
#include "QM33AudioProcessor.h"

#include "products/qm11/shell/ParameterFactory.h"

using Params = qm::QM33Params;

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
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QM33AudioProcessor::createParameterLayout()
{
    using qm::makeParameter;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (Params::peakReduction, oneDecimalText));
    layout.add (makeParameter (Params::gain, oneDecimalText));
    layout.add (makeParameter (Params::mode));
    layout.add (makeParameter (Params::emphasis, oneDecimalText));
    layout.add (makeParameter (Params::mix, percentText));
    layout.add (makeParameter (Params::colour));
    layout.add (makeParameter (Params::meter));
    layout.add (makeParameter (Params::power));
    return layout;
}

std::vector<qm::FactoryPreset> QM33AudioProcessor::createFactoryPresets()
{
    // Each preset lists only what differs from the defaults; power and the meter choice are never set.
    const auto *peak = Params::peakReduction.id, *gain = Params::gain.id, *mode = Params::mode.id,
               *emphasis = Params::emphasis.id, *mix = Params::mix.id, *colour = Params::colour.id;
    return {
        {{}, "Default", {}},
        {"Vocals", "Vocal Leveler", {{peak, 48.0f}, {gain, 38.0f}}},
        {"Vocals", "Vocal Upfront", {{peak, 63.0f}, {gain, 45.0f}, {emphasis, 62.0f}}},
        {"Vocals", "Gentle Vocal", {{peak, 36.0f}, {gain, 32.0f}}},
        {"Vocals", "Vocal Limit", {{peak, 54.0f}, {gain, 41.0f}, {mode, 1.0f}}},
        {"Bass", "Bass Even", {{peak, 34.0f}, {gain, 31.0f}, {emphasis, 25.0f}}},
        {"Bass", "Bass Sustain", {{peak, 44.0f}, {gain, 37.0f}, {emphasis, 30.0f}, {mode, 1.0f}}},
        {"Drums", "Room Squash", {{peak, 65.0f}, {gain, 51.5f}, {mode, 1.0f}}},
        {"Drums", "Parallel Drums", {{peak, 65.0f}, {gain, 52.0f}, {mode, 1.0f}, {mix, 45.0f}}},
        {"Drums", "Snare Body", {{peak, 38.5f}, {gain, 36.0f}, {emphasis, 40.0f}}},
        {"Bus", "Mix Glue", {{peak, 24.0f}, {gain, 28.5f}, {emphasis, 40.0f}}},
        {"Bus", "Parallel Bus", {{peak, 59.5f}, {gain, 44.5f}, {mix, 35.0f}}},
        {"Instruments", "Acoustic Guitar", {{peak, 40.0f}, {gain, 36.5f}, {emphasis, 60.0f}}},
        {"Instruments", "Piano Smooth", {{peak, 34.5f}, {gain, 33.5f}}},
        {"Instruments", "Pad Leveler", {{peak, 50.0f}, {gain, 41.0f}}},
        {"Clean", "Clean Leveler", {{peak, 48.0f}, {gain, 38.0f}, {colour, 0.0f}}},
        {"Clean", "Clean Limit", {{peak, 60.5f}, {gain, 43.5f}, {mode, 1.0f}, {colour, 0.0f}}},
    };
}
